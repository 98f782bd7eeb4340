/*
 * Builds a note with one nested reply, wraps it in a project and checks the exact compact text,
 * then checks that conversion to a JsonValue reorders the keys.
 */
#include <gtest/gtest.h>

#include "records/json.h"
#include "records/notes.h"

namespace dovrel::records {
namespace {

TEST(NotesView, ThreadsNestRepliesInTheCompactLayout) {
  NoteView reply;
  reply.id = "n2";
  reply.save = "s1";
  reply.at = 1.5;
  reply.text = "agreed";
  reply.reply_to = "n1";
  reply.time = "2024-01-31T16:00:00+01:00";
  reply.user = "ben";
  // Copying keeps save, at and time equal in both notes. What must differ is set afterwards, and
  // reply_to is reset so the parent prints null there.
  NoteView note = reply;
  note.id = "n1";
  note.reply_to.reset();
  note.stem = "ab";
  note.text = "kick too loud";
  note.user = "ana";
  note.mine = true;
  note.done = true;
  note.done_by = "ben";
  // The reply is copied in complete, and its own empty replies list ends the nesting as [].
  note.replies = {reply};
  ProjectNotes p{"Demo", {{"s1", "Mix"}}, {note}, {{"s1", 92.5}}};
  EXPECT_EQ(
      *to_compact_json(p),
      R"({"name":"Demo","saves":{"s1":"Mix"},"notes":[{"id":"n1","save":"s1","at":1.5,)"
      R"("stem":"ab","text":"kick too loud","reply_to":null,"time":"2024-01-31T16:00:00+01:00",)"
      R"("user":"ana","mine":true,"done":true,"done_by":"ben","done_in":null,"replies":[)"
      R"({"id":"n2","save":"s1","at":1.5,"stem":null,"text":"agreed","reply_to":"n1",)"
      R"("time":"2024-01-31T16:00:00+01:00","user":"ben","mine":false,"done":false,)"
      R"("done_by":null,"done_in":null,"replies":[]}]}],"tempos":{"s1":92.5}})");
  // The command line prints the same keys sorted.
  auto v = *to_json_value(note);
  // In byte order at precedes done, id and the other keys, although id is declared first.
  EXPECT_EQ(v.as_object().begin()->first, "at");
}

}  // namespace
}  // namespace dovrel::records
