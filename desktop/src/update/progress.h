#pragma once
// The `update-progress` events of a download: one per new whole percent when the size is
// known, else one per new whole MiB, and a final "installing" event.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zandrel::update {

struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<int> percent;
  std::string phase;  // "downloading" or "installing"
};

nlohmann::ordered_json progress_json(const UpdateProgress& progress);

class ProgressCounter {
 public:
  // Counts a received chunk; answers the event to send when its key is new.
  std::optional<UpdateProgress> on_chunk(std::uint64_t length, std::optional<std::uint64_t> total);
  std::uint64_t received() const { return received_; }

 private:
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> last_key_;
};

// The event that goes out once the package is complete, before the shutdown.
UpdateProgress installing_progress(std::uint64_t received);

}  // namespace zandrel::update
