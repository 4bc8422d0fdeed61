// How a hit of the scan is numbered: by the line or piece where its first
// character stands, or under pages by its page.
//
// The numbers are a chunk's own, counted from 1 in the chunk: its lines or
// pieces, or its pages, a hit being on the page of 1 + the form feeds of
// the chunk's text (CRs dropped) before its first byte. What a chunk adds
// to the numbers of the chunks after it (chunk_numbers) makes them the
// document's (document_scan.h: ScanOutcome::chunk_offset).
//
// The numbering is told the text of the chunk as the feed gives it to the
// matcher (text_feed.h), in the order of the text: each run the matcher
// walks, from number_run_starts to number_run_ends, with the hits found in
// it, and the bytes the matcher is not fed (number_unfed). Under pages it
// counts the form feeds up to a hit's end when the hit is found, and takes
// off those of the word itself, so that a word that holds form feeds is on
// the page of its first byte; folding and joining keep every form feed of
// the text where it stands among the others, so the count is that of the
// text as read. A numbering of another kind is a setting here and its case
// in number_hit, which hands each hit on with its number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace locatrix {

// What the switches of a run ask of the numbering, and what it must know
// of the words for them.
struct NumberingSettings {
  bool pages = false;
  // The form feeds in each word, id by id, under pages; null when no word
  // has one.
  const std::uint32_t* word_form_feeds = nullptr;
};

// True when a hit's number is the line or piece it starts on, which the
// scan counts without the numbering.
bool numbers_by_line(const NumberingSettings& settings);

// The numbering of one chunk.
struct HitNumbering {
  NumberingSettings settings;
  std::uint64_t form_feeds = 0;            // of the chunk's text up to `counted`, under pages
  const unsigned char* counted = nullptr;  // in the run being walked
};

// The form feeds in [from, to).
inline std::uint64_t count_form_feeds(const unsigned char* from, const unsigned char* to) {
  constexpr unsigned char FORM_FEED = 0x0C;
  std::uint64_t count = 0;
  while (from != to) {
    const void* ff = std::memchr(from, FORM_FEED, static_cast<std::size_t>(to - from));
    if (ff == nullptr) break;
    ++count;
    from = static_cast<const unsigned char*>(ff) + 1;
  }
  return count;
}

// A numbering of a chunk under `settings`.
inline HitNumbering start_numbering(const NumberingSettings& settings) {
  HitNumbering numbering;
  numbering.settings = settings;
  return numbering;
}

// The matcher walks a run of the text from `bytes`.
inline void number_run_starts(HitNumbering& numbering, const unsigned char* bytes) {
  numbering.counted = bytes;
}

// The run walked reaches `end`, in it.
inline void number_run_ends(HitNumbering& numbering, const unsigned char* end) {
  if (numbering.settings.pages) numbering.form_feeds += count_form_feeds(numbering.counted, end);
  numbering.counted = end;
}

// Bytes of the text that the matcher is not fed.
inline void number_unfed(HitNumbering& numbering, const unsigned char* bytes, std::size_t length) {
  if (numbering.settings.pages) numbering.form_feeds += count_form_feeds(bytes, bytes + length);
}

// A hit of `word` that ends at `end`, in the run being walked, and starts
// on line (or piece) `line` of the chunk: calls log(word, number) with its
// number.
template <class Log>
inline void number_hit(HitNumbering& numbering, std::uint32_t word, const unsigned char* end,
                       std::uint64_t line, Log&& log) {
  if (!numbering.settings.pages) {
    log(word, line);
    return;
  }
  number_run_ends(numbering, end);
  const std::uint32_t* in_words = numbering.settings.word_form_feeds;
  const std::uint64_t in_word = in_words == nullptr ? 0 : in_words[word];
  log(word, 1 + numbering.form_feeds - in_word);
}

// What a chunk of `lines` lines (or pieces), whose text is all told, adds
// to the numbers of the chunks after it.
inline std::uint64_t chunk_numbers(const HitNumbering& numbering, std::uint64_t lines) {
  return numbering.settings.pages ? numbering.form_feeds : lines;
}

}  // namespace locatrix
