// The hosted sync client's own records (session, outbox entry, record cache), written in the
// compact layout, and the three small views of the hosted service in the application state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// The part of a sign-in that survives a restart, kept only in the credential store. The refresh
// token is a credential: no view holds a Session, and nothing but the credential store sees it.
struct Session {
  std::string refresh;
  std::string email;

  bool operator==(const Session&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Session;
    return record<R>("Session", field("refresh", &R::refresh), field("email", &R::email));
  }
};

// One record waiting in a hosted project's outbox.
struct Queued {
  std::string kind;
  std::string name;
  std::string data;     // the record's text as it is to be uploaded
  bool import = false;  // written while the project moves onto the service

  bool operator==(const Queued&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Queued;
    return record<R>("Queued", field("kind", &R::kind), field("name", &R::name),
                     field("data", &R::data), field("import", &R::import).defaulted());
  }
};

// The local copy of every record of one kind of one hosted project.
struct Seen {
  std::uint64_t cursor = 0;
  std::map<std::string, std::string> records;  // record name -> its text
  bool fetched = false;

  bool operator==(const Seen&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Seen;
    return record<R>("Seen", field("cursor", &R::cursor), field("records", &R::records),
                     field("fetched", &R::fetched).defaulted());
  }
};

// Which ways of signing in the sign-in service offers.
struct Methods {
  bool available = false;
  bool apple = false;
  bool google = false;

  bool operator==(const Methods&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Methods;
    return record<R>("Methods", field("available", &R::available), field("apple", &R::apple),
                     field("google", &R::google));
  }
};

// A hosted project that was deleted on the service.
struct Gone {
  std::string name;
  bool mine = false;
  std::optional<std::string> until;  // when the service deletes it for good

  bool operator==(const Gone&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Gone;
    return record<R>("Gone", field("name", &R::name), field("mine", &R::mine),
                     field("until", &R::until));
  }
};

// What of a hosted project is still going up to the service.
struct UploadStatus {
  std::vector<std::string> saves;  // queued save ids, in outbox order
  std::uint64_t files = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_done = 0;
  std::optional<std::string> problem;
  bool offline = false;
  bool handing_back = false;
  bool sending = false;  // a drain is sending this outbox's files or records right now

  bool operator==(const UploadStatus&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = UploadStatus;
    return record<R>("UploadStatus", field("saves", &R::saves), field("files", &R::files),
                     field("files_done", &R::files_done), field("bytes", &R::bytes),
                     field("bytes_done", &R::bytes_done), field("problem", &R::problem),
                     field("offline", &R::offline), field("handing_back", &R::handing_back),
                     field("sending", &R::sending));
  }
};

}  // namespace dovrel::records
