// Toast queue bookkeeping.
#include "views/frame/toasts.h"

#include <algorithm>

namespace fq::views {

void ToastQueue::Add(Toast t) {
  t.age = Millis{0};
  // A repeated ID replaces the queued toast in its place with its age back at zero; the old
  // toast's OnClose does not run.
  for (Toast& q : items_)
    if (q.ID == t.ID) {
      q = std::move(t);
      return;
    }
  items_.push_back(std::move(t));
}

void ToastQueue::Advance(Millis dt, bool paused) {
  if (!paused)
    for (Toast& t : items_) t.age += dt;
  // Callbacks are gathered here and run after the erase, since one that adds or removes toasts
  // would otherwise change items_ mid-walk.
  std::vector<std::function<void()>> closed;
  auto expired = [&](const Toast& t) {
    Millis life = lifeOf(t);
    bool gone = life > Millis{0} && t.age >= life;
    if (gone && t.OnClose) closed.push_back(t.OnClose);
    return gone;
  };
  items_.erase(std::remove_if(items_.begin(), items_.end(), expired), items_.end());
  for (auto& f : closed) f();
}

void ToastQueue::Remove(const std::string& id) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Toast& t) { return t.ID == id; });
  if (it == items_.end()) return;
  // Moved out first because the erase destroys the toast.
  auto onClose = std::move(it->OnClose);
  items_.erase(it);
  if (onClose) onClose();
}

void ToastQueue::RunAction(const std::string& id) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Toast& t) { return t.ID == id; });
  if (it == items_.end()) return;
  // Copied before Remove invalidates `it`; OnClose thus runs ahead of the action.
  auto action = it->Action;
  Remove(id);
  if (action) action();
}

std::vector<ToastQueue::Shown> ToastQueue::Visible() const {
  std::vector<Shown> out;
  // With kShown + 2 toasts queued, from is 2 and the first two stay hidden, though Advance still
  // ages them.
  size_t from = items_.size() > kShown ? items_.size() - kShown : 0;
  for (size_t i = from; i < items_.size(); ++i) {
    const Toast& t = items_[i];
    Millis life = lifeOf(t);
    // The pointer into items_ holds only until the queue next changes.
    out.push_back({&t, life < Millis{0} ? Millis::max() : std::max(Millis{0}, life - t.age)});
  }
  return out;
}

}  // namespace fq::views
