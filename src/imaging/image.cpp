/*
 * Creates a version with one locked image layer and IO sizes that match it.
 */
#include "imaging/image.h"

namespace kv::imaging {

Image::Image(int width, int height, PixelFormat format) {
    layers.addImageLayer(width, height, format);
    layers.layer(0).locked = true;
    io.width = io.originalWidth = width;
    io.height = io.originalHeight = height;
}

} // namespace kv::imaging
