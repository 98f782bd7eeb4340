// Finishing a browser sign-in from the dovrel://auth link, as the window does.
#include <gtest/gtest.h>

#include <future>

#include "../auth/sign_in_world.h"
#include "app/app.h"
#include "store/store.h"

namespace dovrel::app {
namespace {

// Runs the finishing thread and waits for the one "signed-in" event it sends.
std::string finish(App& app, const std::string& link) {
  auto event = std::make_shared<std::promise<std::string>>();
  auto heard = event->get_future();
  LinkActions actions{[event](std::string_view name, std::string_view payload) {
                        EXPECT_EQ(name, "signed-in");
                        event->set_value(std::string(payload));
                      },
                      {},
                      {}};
  finish_sign_in_thread(app, link, actions);
  return heard.get();
}

TEST(SignInLinks, TheBrowsersCodeSignsInAndThePageHearsOfItEitherWay) {
  auth::testing::SignInWorld world;
  App app(store::load_settings());
  EXPECT_EQ(finish(app, "dovrel://auth?error_description=Cancelled+by+you"),
            "\"Signing in didn't work: Cancelled by you\"");
  EXPECT_FALSE(app.copy_settings().sync);

  auto address = auth::start_oauth_sign_in("google");
  ASSERT_TRUE(address);
  const std::string code = world.services.authorize(*address, "ana@example.com");
  EXPECT_EQ(finish(app, "dovrel://auth?code=" + code), "null");
  EXPECT_EQ(auth::signed_in_email(), "ana@example.com");
  EXPECT_EQ(app.copy_settings().sync->url, world.services.sync_url());
}

}  // namespace
}  // namespace dovrel::app
