// Every test opens projects as the program does: hosted ones through the hosted client.
#include <gtest/gtest.h>

#include "sync/sync.h"

namespace dovrel::testing {
namespace {

class HostedBackend final : public ::testing::Environment {
 public:
  void SetUp() override { sync::install_hosted_backend(); }
};

const auto* const kInstalled = ::testing::AddGlobalTestEnvironment(new HostedBackend);

}  // namespace
}  // namespace dovrel::testing
