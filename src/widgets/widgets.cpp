// The reusable widgets of the imaging platform live in the folders beside this file.
namespace kv::widgets {
int widgetsLibraryAnchor() { return 0; }
} // namespace kv::widgets
