// The window services that later subsystems fill in, answering "not configured" until then.
#include "service/neighbours.h"

namespace fq::service {

// The lifetime context derives from Background, not from any caller's context, so ending a request
// leaves it running until Close cancels it.
AI::AI(std::shared_ptr<config::Store> cfg, std::shared_ptr<Git> git, logging::Logger logger, std::string version)
    : cfg_(std::move(cfg)),
      git_(std::move(git)),
      logger_(std::move(logger)),
      version_(std::move(version)),
      life_(ctx::WithCancel(ctx::Background())) {}

Err AI::Available() const { return apperr::New(kNotConfigured, "ai", "no agent is configured"); }

void AI::Close() {
  // The flag is tested and set under one lock, so of two concurrent calls exactly one gets as far
  // as the cancel.
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  life_.Cancel();
}

bool AI::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::shared_ptr<AI> NewAI(std::shared_ptr<config::Store> cfg, std::shared_ptr<Git> git, logging::Logger logger,
                          std::string version) {
  return std::make_shared<AI>(std::move(cfg), std::move(git), std::move(logger), std::move(version));
}

}  // namespace fq::service
