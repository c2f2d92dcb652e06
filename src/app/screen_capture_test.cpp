// Window read-back over Xlib for the program tests. Stands outside the unity
// units: Xlib's macros (Status, Bool, None) would break the files after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "app/screen_capture.h"
#include "views/frame/testwindow.h"

namespace fq::app::capture {

Result<image> Window(const std::string& display, const std::string& id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return apperr::New(apperr::Kind::Internal, "capture.window", "cannot open display " + display);
  const ::Window w = static_cast<::Window>(std::strtoul(id.c_str(), nullptr, 0));
  XWindowAttributes attrs{};
  if (!w || !XGetWindowAttributes(dpy, w, &attrs) || attrs.width <= 0 || attrs.height <= 0) {
    XCloseDisplay(dpy);
    return apperr::New(apperr::Kind::Internal, "capture.window", "no such window " + id);
  }
  XImage* xi = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                         AllPlanes, ZPixmap);
  if (!xi) {
    XCloseDisplay(dpy);
    return apperr::New(apperr::Kind::Internal, "capture.window", "cannot read window " + id);
  }
  image img;
  img.width = attrs.width;
  img.height = attrs.height;
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const unsigned long p = XGetPixel(xi, x, y);
      img.pixels[static_cast<size_t>(y) * img.width + x] = {static_cast<uint8_t>((p & xi->red_mask) >> 16),
                                                            static_cast<uint8_t>((p & xi->green_mask) >> 8),
                                                            static_cast<uint8_t>(p & xi->blue_mask)};
    }
  XDestroyImage(xi);
  XCloseDisplay(dpy);
  return img;
}

Err SavePNG(const image& img, const std::string& path) {
  static_assert(sizeof(rgb) == 3);
  if (!views::WriteScreenshotPNG(path, img.width, img.height, 3, img.pixels.data(), img.width * 3, false))
    return apperr::New(apperr::Kind::IO, "capture.png", "could not write " + path);
  return nullptr;
}

}  // namespace fq::app::capture
