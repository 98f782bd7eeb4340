// The stored stems records: the stem contract of a song and its versions (record kind
// "contract"), recorded bounces ("stems"), parts marked changed ("touched") and what a computer
// received ("received").
//
// The readers accept any values of the right kinds; the contract's bounds are checked when it is
// stored, not here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/file_entry.h"
#include "records/record.h"

namespace dovrel::records {

// One part of a contract: what one person bounces to one stem.
struct Part {
  std::string name;  // bounced files are matched to parts by it
  std::string owner;
  std::string daw;                  // display name of the DAW the part is made in
  std::vector<std::string> tracks;  // the owner's tracks, when not named like the part
  bool midi = false;

  bool operator==(const Part&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Part;
    return record<R>("Part", field("name", &R::name), field("owner", &R::owner),
                     field("daw", &R::daw), field("tracks", &R::tracks).defaulted(),
                     field("midi", &R::midi).defaulted());
  }
};

// What every stem of a song must be, and who bounces which part.
struct Contract {
  std::string song;
  double tempo = 0;
  std::string time_signature;  // "4/4"
  std::uint32_t sample_rate = 0;
  std::uint16_t bit_depth = 0;
  std::uint32_t from_bar = 0;  // a stem starts at the start of this bar
  std::uint32_t to_bar = 0;    // and ends at the start of this one
  double tail_seconds = 10.0;  // how far past to_bar a stem may ring on
  std::vector<Part> parts;

  bool operator==(const Contract&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Contract;
    return record<R>("Contract", field("song", &R::song), field("tempo", &R::tempo),
                     field("time_signature", &R::time_signature),
                     field("sample_rate", &R::sample_rate), field("bit_depth", &R::bit_depth),
                     field("from_bar", &R::from_bar), field("to_bar", &R::to_bar),
                     field("tail_seconds", &R::tail_seconds).defaulted(),
                     field("parts", &R::parts));
  }
};

// One stored version of a song's contract; the one with the greatest id is in force.
struct ContractVersion {
  std::string id;
  std::string user;
  std::string machine;
  std::string time;  // local time with its offset
  Contract contract;
  // The id of the version in force when this one was made, "" when there was none; none in
  // records that don't say. Two made from the same one were made at the same time. Written only,
  // so that the record's array form keeps its five values; the stems code reads it itself.
  std::optional<std::string> from = std::nullopt;

  bool operator==(const ContractVersion&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = ContractVersion;
    return record<R>("ContractVersion", field("id", &R::id), field("user", &R::user),
                     field("machine", &R::machine), field("time", &R::time),
                     field("contract", &R::contract),
                     field("from", &R::from).left_out_when(&is_none).written_only());
  }

 private:
  static bool is_none(const std::optional<std::string>& from) { return !from; }
};

// One recorded stem, written once and never changed.
struct Bounce {
  std::string id;
  std::string part;  // spelled as the contract spells it
  std::string user;
  std::string machine;
  std::string time;  // local time with its offset
  FileEntry file;    // path: the file's own name
  std::string original;
  std::string contract;    // id of the version it was checked against
  std::string format_key;  // that contract's audio settings and bars
  double seconds = 0;
  std::optional<double> peak_db;               // none when the file is silent
  std::map<std::string, std::string> sources;  // source track -> fingerprint, and "tempo"

  bool operator==(const Bounce&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Bounce;
    return record<R>("Bounce", field("id", &R::id), field("part", &R::part),
                     field("user", &R::user), field("machine", &R::machine),
                     field("time", &R::time), field("file", &R::file),
                     field("original", &R::original), field("contract", &R::contract),
                     field("format_key", &R::format_key), field("seconds", &R::seconds),
                     field("peak_db", &R::peak_db), field("sources", &R::sources).defaulted());
  }
};

// Parts marked as changed after their bounce.
struct Touched {
  std::string id;
  std::string user;
  std::string machine;
  std::string time;                // local time with its offset
  std::vector<std::string> parts;  // as the contract spells them; a part named twice is twice

  bool operator==(const Touched&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Touched;
    return record<R>("Touched", field("id", &R::id), field("user", &R::user),
                     field("machine", &R::machine), field("time", &R::time),
                     field("parts", &R::parts));
  }
};

// What one computer last received, one record per computer.
struct Received {
  std::string machine;
  std::string user;
  std::string time;  // local time with its offset
  std::string set;   // the set file or folder the stems last went into, on that computer
  std::map<std::string, std::string> parts;  // part name -> id of the bounce received

  bool operator==(const Received&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Received;
    return record<R>("Received", field("machine", &R::machine), field("user", &R::user),
                     field("time", &R::time), field("set", &R::set), field("parts", &R::parts));
  }
};

}  // namespace dovrel::records
