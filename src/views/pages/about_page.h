// The about page: which build runs, the project's pages and the data folders.
#pragma once

#include <string>

#include "model/system.h"
#include "views/frame/window_context.h"

namespace fq::views {

// The platform row's value, "os/arch"; empty until the diagnostics record names the system.
std::string platformText(const model::SystemInfo& info);

// The addresses the three link buttons open, from the project's address: its
// source page twice and its issue page; none for an address that is not a web one.
struct aboutLinks {
  std::string Website, Docs, Issues;
};
aboutLinks aboutLinksFor(const std::string& productURL);

struct DataActionsFace;

struct AboutPageLinks {
  // The window context, set when the window is made.
  Link<WindowContext> win;
  Link<DataActionsFace> dataActionsFace;
};

class AboutPage : public AboutPageLinks {
 public:
  explicit AboutPage(const AboutPageLinks& links) : AboutPageLinks(links) {}

  // Draws the page; it reads what the data actions loaded and starts no task.
  void aboutPage();
};

}  // namespace fq::views
