// The single-instance guard: second launches reach the first, a socket left by a launch that
// ended is replaced, and the guard's folder must be private.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// What second launches handed over, waited for without timing anything.
struct Launches {
  // The forward call blocks the test thread until its message is taken, so the callback has to run
  // on another thread, and this lock guards both lists below.
  std::mutex mutex;
  std::condition_variable arrived;
  // Both lists grow by one inside the same locked callback, so index i in args and index i in cwds
  // belong to the same launch.
  std::vector<std::vector<std::string>> args;
  std::vector<std::string> cwds;

  // The returned callback holds a pointer to this object, so the object must outlive the guard
  // that calls it. The tests keep to that by declaring Launches before the guard, since locals are
  // destroyed in reverse order.
  SingleInstance::OnLaunch sink() {
    return [this](std::vector<std::string> a, std::string cwd) {
      std::lock_guard<std::mutex> lock(mutex);
      args.push_back(std::move(a));
      cwds.push_back(std::move(cwd));
      arrived.notify_all();
    };
  }
};

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  TempDir dir("instance");
  EXPECT_FALSE(SingleInstance::forward(dir.path(), {"dovrel"}));  // nobody listens yet

  Launches launches;
  auto guard = SingleInstance::listen(dir.path(), launches.sink());
  ASSERT_TRUE(guard) << guard.error();
  // The forward returns only once the first instance has taken the message.
  ASSERT_TRUE(SingleInstance::forward(dir.path(), {"/usr/bin/dovrel", "dovrel://join/abc"}));
  // The empty argument and the one with a space must arrive as two separate entries, which would
  // fail if arguments were joined on spaces or empty ones skipped.
  ASSERT_TRUE(SingleInstance::forward(dir.path(), {"/usr/bin/dovrel", "", "two words"}));
  std::lock_guard<std::mutex> lock(launches.mutex);
  ASSERT_EQ(launches.args.size(), 2u);
  EXPECT_EQ(launches.args[0], (std::vector<std::string>{"/usr/bin/dovrel", "dovrel://join/abc"}));
  EXPECT_EQ(launches.args[1], (std::vector<std::string>{"/usr/bin/dovrel", "", "two words"}));
  // The forwarding side sends its own working folder. Both sides are this one process here, so it
  // equals the current path.
  EXPECT_EQ(launches.cwds[0], fs::current_path().string());
}

TEST(SingleInstance, OnlyOneListensAndItsSocketGoesWithIt) {
  TempDir dir("instance");
  Launches launches;
  auto first = SingleInstance::listen(dir.path(), launches.sink());
  ASSERT_TRUE(first) << first.error();
  auto second = SingleInstance::listen(dir.path(), launches.sink());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Another Dovrel window is starting.");
  // Ending the guard here, before the scope closes, lets the next lines check that its socket file
  // is gone and that forwarding fails again.
  first->reset();
  EXPECT_FALSE(fs::exists(dir.path() / "instance"));
  EXPECT_FALSE(SingleInstance::forward(dir.path(), {"dovrel"}));
}

TEST(SingleInstance, ASocketLeftByALaunchThatEndedIsReplaced) {
  TempDir dir("instance");
  // A bound socket whose process is gone: the file stays, nobody answers.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "instance").string();
  std::strcpy(address.sun_path, path.c_str());
  // bind alone creates the socket file. Nothing calls listen on it and close doesn't unlink it, so
  // a later connect is refused although the path exists.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_FALSE(SingleInstance::forward(dir.path(), {"dovrel"}));

  Launches launches;
  // Binding to a path that already exists fails, so this succeeds only if the dead socket file is
  // moved out of the way first.
  auto guard = SingleInstance::listen(dir.path(), launches.sink());
  ASSERT_TRUE(guard) << guard.error();
  EXPECT_TRUE(SingleInstance::forward(dir.path(), {"dovrel"}));
}

TEST(SingleInstance, AMessageOutsideTheFormatIsDroppedAndTheGuardKeepsAnswering) {
  TempDir dir("instance");
  Launches launches;
  auto guard = SingleInstance::listen(dir.path(), launches.sink());
  ASSERT_TRUE(guard) << guard.error();
  // Each count is sent with no argument bytes after it: 0 announces no arguments at all, 5000 far
  // more than a launch would pass.
  for (std::uint32_t count : {0u, 5000u}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (dir.path() / "instance").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, &count, sizeof count), 4);
    char ack = 0;
    // A read of 0 means the guard closed the connection without sending a byte; 1 would mean it
    // had answered.
    EXPECT_EQ(::read(fd, &ack, 1), 0) << "no answer to a message it refused";
    ::close(fd);
  }
  EXPECT_TRUE(SingleInstance::forward(dir.path(), {"dovrel"}));
  std::lock_guard<std::mutex> lock(launches.mutex);
  // Only the well-formed launch is recorded, so neither refused message reached the callback.
  EXPECT_EQ(launches.args.size(), 1u);
}

TEST(SingleInstance, TheGuardsFolderIsMadePrivateAndRefusedWhenItIsNot) {
  TempDir dir("runtime");
  ScopedEnv env({{"XDG_RUNTIME_DIR", dir.path().string()}});
  auto made = instance_folder();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, dir.path() / "dovrel");
  // The mask covers the set-id and sticky bits as well as the nine access bits, so the folder must
  // be exactly 0700.
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);

  ::chmod(made->c_str(), 0755);
  // Mode 0755 lets group and others list and enter the folder. An existing folder like that is
  // refused with an error, not quietly tightened.
  auto open_to_others = instance_folder();
  ASSERT_FALSE(open_to_others);
  EXPECT_EQ(open_to_others.error(),
            "The folder " + made->string() + " isn't private to you, so Dovrel won't use it.");

  fs::remove(*made);
  TempDir elsewhere("elsewhere");
  ::chmod(elsewhere.path().c_str(), 0700);
  // The target is 0700, so a check that followed the link would pass. Refusal therefore depends on
  // looking at the link itself.
  fs::create_directory_symlink(elsewhere.path(), *made);
  EXPECT_FALSE(instance_folder()) << "a link to a private folder is still a link";
}

}  // namespace
}  // namespace dovrel::platform
