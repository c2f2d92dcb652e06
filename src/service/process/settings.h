// The settings service: the windows' path to the settings store.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "config/store.h"
#include "ports/settings.h"

namespace fq::service {

// Hands calls straight to the shared config::Store and returns its answers unchanged, with no
// state here beyond the pointer. The store must not be null, because the methods dereference it
// without a check.
class Settings : public ports::SettingsAPI {
 public:
  explicit Settings(std::shared_ptr<config::Store> store) : store_(std::move(store)) {}

  config::Settings Snapshot() const override { return store_->Snapshot(); }
  std::pair<config::Settings, Err> Update(const config::Store::EditFunc& edit) override { return store_->Update(edit); }
  std::pair<config::Settings, Err> Reset() override { return store_->Reset(); }
  std::string Path() const { return store_->Path(); }

 private:
  std::shared_ptr<config::Store> store_;
};

}  // namespace fq::service
