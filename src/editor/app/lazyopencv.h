#pragma once

// OpenCV and the libraries it brings (BLAS, LAPACK, TBB, Fortran's runtime) are loaded by the
// editor library's first call into it, not with the library: loading them took ~10 ms of the
// main thread before the window could even be built. Each OpenCV function the library calls is
// a local stub (written at build time by cmake/lazyopencv.cmake) that jumps through a table: at
// first to a loader that loads OpenCV once, fills the table and goes on into the function; from
// then on straight into it. A call on any thread before the load is over waits for it.
namespace kv::editor {

// Loads OpenCV now (on a thread of the launcher's, while the window is built); does nothing
// once loaded. A library that cannot be loaded, or a function missing from it, ends the
// program with a message, as a missing library at start would.
void preloadOpenCv();

} // namespace kv::editor
