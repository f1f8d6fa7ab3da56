// No screen output: the emulated monitor is switched off and nothing is shown.
#include "platform/screen_output.h"

namespace pc {
namespace {
class NoOutput : public ScreenOutput {
 public:
  void Show(const Frame&, RefreshReason) override {}
  bool Wants(RefreshReason) const override { return false; }
};
}  // namespace

std::unique_ptr<ScreenOutput> MakeNoOutput() { return std::make_unique<NoOutput>(); }
}  // namespace pc
