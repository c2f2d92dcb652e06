// Services of a window whose screens are not built yet: the record still says
// which of them the window has.
#pragma once

namespace fq::window {

class NotesAPI {
 public:
  virtual ~NotesAPI() = default;
};

class EditorsAPI {
 public:
  virtual ~EditorsAPI() = default;
};

class UpdatesAPI {
 public:
  virtual ~UpdatesAPI() = default;
};

class ShortcutsAPI {
 public:
  virtual ~ShortcutsAPI() = default;
};

}  // namespace fq::window
