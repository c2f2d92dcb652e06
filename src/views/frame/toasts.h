// The per-window toast queue: id replacement, lifetimes that pause, and the
// newest three handed to the drawing step.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fq::views {

using Millis = std::chrono::milliseconds;

struct Toast {
  std::string ID, Title, Description, Kind;
  Millis Life{0};  // 0: the default of 4 s; negative: never expires
  std::string ActionLabel;
  std::function<void()> Action;
  std::function<void()> OnClose;
  Millis age{0};
};

class ToastQueue {
 public:
  static constexpr Millis kDefaultLife{4000};
  static constexpr size_t kShown = 3;

  // A toast whose id is queued replaces that one in place with a fresh life.
  void Add(Toast t);
  // Ages every toast by `dt` unless paused, then removes the used-up ones.
  void Advance(Millis dt, bool paused);
  void Remove(const std::string& id);
  // Runs the action of the toast and removes it.
  void RunAction(const std::string& id);

  struct Shown {
    const Toast* toast;
    Millis left;  // negative life: Millis::max()
  };
  // The newest three, oldest of them first.
  std::vector<Shown> Visible() const;
  size_t Size() const { return items_.size(); }
  const std::vector<Toast>& Items() const { return items_; }

 private:
  static Millis lifeOf(const Toast& t) { return t.Life == Millis{0} ? kDefaultLife : t.Life; }
  std::vector<Toast> items_;
};

}  // namespace fq::views
