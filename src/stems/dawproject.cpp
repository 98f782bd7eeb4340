// The project and metadata texts of the DAWproject package, written line by line.
#include "stems/dawproject.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml.h"

namespace dovrel::stems {
namespace {

// The shortest text that reads back as the same double, never with an exponent: 0, 32, 180.5.
std::string shortest(double value) {
  // Written out in full, the longest double takes under 330 characters, so the buffer can't run
  // out and the result needs no check. to_chars ignores the locale, so the decimal mark is a point
  // everywhere.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Matches the form of the fixed limits beside it: 120 becomes "120.000000".
std::string six_decimals(double value) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}

void line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out += '\n';
}

// What the arrangement needs of a stem whose track is already written.
struct PlacedStem {
  // Points into the caller's list of stems, which must stay alive and unchanged until the
  // arrangement is written.
  const ReceivedStem* stem;
  std::string track, lane, clips, audio;
};

// The senders in the order they first appear; names that differ only in case are two senders.
std::vector<std::string> senders_of(const std::vector<ReceivedStem>& stems) {
  std::vector<std::string> senders;
  for (const ReceivedStem& s : stems) {
    bool known = false;
    for (const std::string& o : senders) known = known || o == s.owner;
    if (!known) senders.push_back(s.owner);
  }
  return senders;
}

// Writes one stem's track inside its group and sets aside the ids its clip will need. The track's
// id has to be the same in both places, since the lane finds its track by it.
void write_stem_track(std::string& out, const ReceivedStem& stem, const std::string& group_channel,
                      IdCounter& ids, std::vector<PlacedStem>& placed) {
  PlacedStem p{&stem, ids.next(), "", "", ""};
  std::string channel = ids.next();
  line(out, 6,
       "<Track contentType=\"audio\" loaded=\"true\" id=\"" + p.track + "\" name=\"" +
           xml::escape_dawproject_xml(stem.label) + "\">");
  line(out, 8,
       "<Channel audioChannels=\"" + std::to_string(stem.channels) + "\" destination=\"" +
           group_channel + "\" role=\"regular\" solo=\"false\" id=\"" + channel + "\">");
  // A stem's channel sits two deeper than the group's and the master's.
  std::string params = write_channel_params(ids);
  // Each match is eight spaces and "<", replaced by ten spaces and "<", which is 11 characters.
  // Moving on by 11 steps past the new text; it still contains the pattern, so searching it again
  // would never end. This relies on write_channel_params indenting by exactly eight.
  for (std::size_t at = 0; (at = params.find("        <", at)) != std::string::npos; at += 11) {
    params.replace(at, 9, "          <");
  }
  out += params;
  line(out, 8, "</Channel>");
  line(out, 6, "</Track>");
  // Taken now but written later, by write_clip_lane.
  p.lane = ids.next();
  p.clips = ids.next();
  p.audio = ids.next();
  placed.push_back(std::move(p));
}

// Sound runs from each stem's channel to this group's channel and on to the master's, linked by
// the destination ids. The stems are nested inside the group's track, so its closing tag comes
// after them.
void write_group_track(std::string& out, const std::string& sender,
                       const std::vector<ReceivedStem>& stems, const std::string& master_channel,
                       IdCounter& ids, std::vector<PlacedStem>& placed) {
  std::string track = ids.next(), channel = ids.next();
  line(out, 4,
       "<Track contentType=\"tracks\" loaded=\"true\" id=\"" + track + "\" name=\"" +
           xml::escape_dawproject_xml("Stems from " + sender) + "\">");
  line(out, 6,
       "<Channel audioChannels=\"2\" destination=\"" + master_channel +
           "\" role=\"submix\" solo=\"false\" id=\"" + channel + "\">");
  out += write_channel_params(ids);
  line(out, 6, "</Channel>");
  for (const ReceivedStem& stem : stems) {
    // The same exact comparison as in senders_of, so each stem lands in one group and none is left
    // out.
    if (stem.owner == sender) write_stem_track(out, stem, channel, ids, placed);
  }
  line(out, 4, "</Track>");
}

// Mixes two units: the clip's time and duration are in beats, as its lanes are, while the play
// range and the audio's duration are in seconds. 6144000 frames at 48000 Hz are 128 s, which at
// 120 BPM is 256 beats. start is already in beats, and sample_rate must not be 0.
void write_clip_lane(std::string& out, const PlacedStem& p, double tempo, double start) {
  const ReceivedStem& stem = *p.stem;
  double seconds = static_cast<double>(stem.frames) / static_cast<double>(stem.sample_rate);
  double beats = seconds * tempo / 60;
  line(out, 6, "<Lanes track=\"" + p.track + "\" id=\"" + p.lane + "\">");
  line(out, 8, "<Clips id=\"" + p.clips + "\">");
  line(out, 10,
       "<Clip time=\"" + shortest(start) + "\" duration=\"" + shortest(beats) +
           "\" contentTimeUnit=\"seconds\" playStart=\"0.0\" playStop=\"" + shortest(seconds) +
           "\" name=\"" + xml::escape_dawproject_xml(stem.part) + "\">");
  line(out, 12,
       "<Audio channels=\"" + std::to_string(stem.channels) + "\" duration=\"" + shortest(seconds) +
           "\" sampleRate=\"" + std::to_string(stem.sample_rate) + "\" id=\"" + p.audio + "\">");
  // The package has to hold the audio under this same path, or the clip finds no file.
  line(out, 14, "<File path=\"audio/" + xml::escape_dawproject_xml(stem.file_name) + "\"/>");
  line(out, 12, "</Audio>");
  line(out, 10, "</Clip>");
  line(out, 8, "</Clips>");
  line(out, 6, "</Lanes>");
}

}  // namespace

// Neutral settings: not muted, pan at 0.5 in the middle of 0 to 1, volume at 1.0 for unchanged
// loudness. Each id is taken in a statement of its own, because C++ leaves the order of two calls
// within one sum open. The indent of eight suits the group and master channels; write_stem_track
// shifts it for stems.
std::string write_channel_params(IdCounter& ids) {
  std::string out;
  line(out, 8, "<Mute value=\"false\" id=\"" + ids.next() + "\" name=\"Mute\"/>");
  line(out, 8,
       "<Pan max=\"1.000000\" min=\"0.000000\" unit=\"normalized\" value=\"0.500000\" id=\"" +
           ids.next() + "\" name=\"Pan\"/>");
  line(out, 8,
       "<Volume max=\"2.000000\" min=\"0.000000\" unit=\"linear\" value=\"1.000000\" id=\"" +
           ids.next() + "\" name=\"Volume\"/>");
  return out;
}

std::string dawproject_project_text(double tempo, std::uint32_t numerator,
                                    std::uint32_t denominator, double start,
                                    const std::vector<ReceivedStem>& stems) {
  IdCounter ids;
  // Taken before anything is written, since the groups name the master's channel as their
  // destination while the master track itself comes after them.
  std::string master_track = ids.next(), master_channel = ids.next();
  std::string out;
  line(out, 0, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
  line(out, 0, R"(<Project version="1.0">)");
  line(out, 2, R"(<Application name="Dovrel" version="0.1.4"/>)");
  line(out, 2, "<Transport>");
  line(out, 4,
       R"(<Tempo max="666.000000" min="20.000000" unit="bpm" value=")" + six_decimals(tempo) +
           "\" id=\"" + ids.next() + "\" name=\"Tempo\"/>");
  line(out, 4,
       "<TimeSignature denominator=\"" + std::to_string(denominator) + "\" numerator=\"" +
           std::to_string(numerator) + "\" id=\"" + ids.next() + "\"/>");
  line(out, 2, "</Transport>");
  line(out, 2, "<Structure>");
  // Filled while the structure is written and read by the arrangement, so the structure has to
  // come first.
  std::vector<PlacedStem> placed;
  for (const std::string& sender : senders_of(stems)) {
    write_group_track(out, sender, stems, master_channel, ids, placed);
  }
  line(out, 4,
       R"(<Track contentType="audio notes" loaded="true" id=")" + master_track +
           "\" name=\"Master\">");
  line(out, 6,
       R"(<Channel audioChannels="2" role="master" solo="false" id=")" + master_channel + "\">");
  out += write_channel_params(ids);
  line(out, 6, "</Channel>");
  line(out, 4, "</Track>");
  line(out, 2, "</Structure>");
  line(out, 2, "<Arrangement id=\"" + ids.next() + "\">");
  line(out, 4, "<Lanes timeUnit=\"beats\" id=\"" + ids.next() + "\">");
  // Lanes follow the order of the tracks, grouped by sender: stems from A, B, A give lanes A, A,
  // B. With no stems, the master track and an empty arrangement are still written.
  for (const PlacedStem& p : placed) write_clip_lane(out, p, tempo, start);
  line(out, 4, "</Lanes>");
  line(out, 2, "</Arrangement>");
  line(out, 2, "<Scenes/>");
  line(out, 0, "</Project>");
  return out;
}

std::string dawproject_metadata_text(const std::string& song) {
  std::string out;
  line(out, 0, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
  line(out, 0, "<MetaData>");
  // The song's name is free text, so it is escaped to keep a "&" or "<" from breaking the XML.
  line(out, 2, "<Title>" + xml::escape_dawproject_xml(song) + "</Title>");
  line(out, 2, "<Comment>Stems put together by Dovrel.</Comment>");
  line(out, 0, "</MetaData>");
  return out;
}

}  // namespace dovrel::stems
