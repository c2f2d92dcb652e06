// Test support for the window tests over the real repository service: an
// interface whose tasks the test host runs, and a way to run them all.
#pragma once

#include <memory>

#include "app/adapters.h"
#include "service/git.h"
#include "views/app.h"
#include "views/catalog.h"
#include "views/testhost.h"

namespace fq::app::testsupport {

inline std::unique_ptr<views::App> appOverService(const std::shared_ptr<views::testing::TestHost>& host,
                                                  const std::shared_ptr<service::Git>& svc) {
  views::msg::SetLanguage("en");
  views::Services services;
  services.Settings = std::make_shared<views::testing::MemorySettings>();
  services.Git = gitAPIFor(svc);
  return views::App::New(host, views::Meta{"0.1.0", false, true}, services);
}

// Runs every queued task, and what their completions queue, to the end.
inline void drainTasks(views::testing::TestHost& host) {
  while (!host.tasks.empty()) host.Finish(0);
}

}  // namespace fq::app::testsupport
