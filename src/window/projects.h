// The project rail of a window.
#pragma once

namespace fq::window {

class ProjectsAPI {
 public:
  virtual ~ProjectsAPI() = default;
};

}  // namespace fq::window
