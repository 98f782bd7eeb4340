// The view stays on the page's own origin, so no other document can reach the commands. A file
// dropped onto the window would navigate to it; that is refused like any other address, while
// the page's own drag and drop goes on. Links to https addresses open in the browser.
#include <string>

#include "platform/platform.h"
#include "shell/window.h"

namespace dovrel::shell {
namespace {

bool ours(std::string_view uri) {
  return uri.starts_with(std::string(kOrigin) + "/") || uri == kOrigin;
}

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (target.starts_with("https://") && webkit_navigation_action_is_user_gesture(action))
    (void)platform::open_in_default_program(target);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr);
}

}  // namespace dovrel::shell
