/*
 * Adds up chunk sizes and lets an event through only when the whole percent or MiB changes, so
 * that small chunks do not flood the receiver.
 */
#include "update/progress.h"

#include <algorithm>

namespace zandrel::update {

nlohmann::ordered_json progress_json(const UpdateProgress& p) {
  nlohmann::ordered_json out;
  out["downloaded"] = p.downloaded;
  // An unknown size or percent is written as null, so the keys are present in every event.
  out["total"] = p.total ? nlohmann::ordered_json(*p.total) : nullptr;
  out["percent"] = p.percent ? nlohmann::ordered_json(*p.percent) : nullptr;
  out["phase"] = p.phase;
  return out;
}

std::optional<UpdateProgress> ProgressCounter::on_chunk(std::uint64_t length,
                                                        std::optional<std::uint64_t> total) {
  received_ += length;
  std::optional<int> percent;
  std::uint64_t key;
  if (total && *total != 0) {
    // received may pass a wrong announcement; 128-bit so that huge sizes cannot overflow
    auto share = static_cast<unsigned __int128>(std::min(received_, *total)) * 100 / *total;
    percent = static_cast<int>(share);
    key = std::uint64_t(*percent);
  } else {
    key = received_ / (1024 * 1024);
  }
  // last_key_ starts empty, so the first chunk is reported even at key 0.
  if (last_key_ == key) return std::nullopt;
  last_key_ = key;
  return UpdateProgress{received_, total, percent, "downloading"};
}

UpdateProgress installing_progress(std::uint64_t received) {
  return UpdateProgress{received, received, 100, "installing"};
}

}  // namespace zandrel::update
