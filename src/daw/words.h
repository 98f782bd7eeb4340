// Words of the adapters' sentences that the page looks for: changing one of them changes what the
// page does with the sentence, so each is written once, here, and tested against the page.
#pragma once

#include <string_view>

namespace dovrel::daw {

// Ends the refusal of a merge whose question has no answer yet; the page takes its word "answer"
// to mean that the waiting work needs the user.
inline constexpr std::string_view kNeedsAnswer = " was changed on both sides and needs an answer.";
// In the finding about samples and devices outside the folder; the agreed "Collect All and Save"
// step counts as done while no finding holds it.
inline constexpr std::string_view kOutsideProjectFolder = "outside the project folder";
// Opens the fix of a track that would be silent on another computer; the agreed "freeze" step
// counts as done while no other computer's fix holds it.
inline constexpr std::string_view kFreeze = "Freeze";

}  // namespace dovrel::daw
