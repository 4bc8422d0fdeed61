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
// off those of the word itself and those told unfed inside the hit (lines
// taken out across pages), so that a hit is on the page of its first byte;
// folding and joining keep every form feed of the text where it stands
// among the others, so the count is that of the text as read. A numbering of another kind is a
// setting here and its case in number_hit, which hands each hit on with its number.
//
// When pages are left out, the form feeds are counted under either
// numbering, and each chunk is told the form feeds of the document before
// it, so that a hit's page position in the whole document is known where
// it is found: a hit on a page left out is not handed on, and the lines
// and pages it stands on still count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/excluded_pages.h"

namespace locatrix {

// What the switches of a run ask of the numbering, and what it must know
// of the words for them.
struct NumberingSettings {
  bool pages = false;
  // The form feeds in each word, id by id, when the form feeds are
  // counted (counts_pages); null when no word has one.
  const std::uint32_t* word_form_feeds = nullptr;
  // The pages whose hits are left out; null when none is.
  const ExcludedPages* excluded = nullptr;
  // The form feeds of the document before each chunk, chunk by chunk,
  // when pages are left out.
  const std::uint64_t* chunk_form_feeds = nullptr;
};

// True when a hit's number is the line or piece it starts on, which the
// scan counts without the numbering.
bool numbers_by_line(const NumberingSettings& settings);

// True when the numbering counts the form feeds: under pages, or when
// pages are left out.
inline bool counts_pages(const NumberingSettings& settings) {
  return settings.pages || settings.excluded != nullptr;
}

// The numbering of one chunk.
struct HitNumbering {
  NumberingSettings settings;
  std::uint64_t form_feeds = 0;            // of the chunk's text up to `counted`, when counted
  const unsigned char* counted = nullptr;  // in the run being walked
  std::uint64_t pages_before = 0;          // form feeds before the chunk, when pages are left out
  ExcludedCursor cursor;                   // where the chunk's pages stand in the left-out ones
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

// A numbering of chunk `chunk` under `settings`.
inline HitNumbering start_numbering(const NumberingSettings& settings, std::size_t chunk = 0) {
  HitNumbering numbering;
  numbering.settings = settings;
  if (settings.chunk_form_feeds != nullptr)
    numbering.pages_before = settings.chunk_form_feeds[chunk];
  return numbering;
}

// The matcher walks a run of the text from `bytes`.
inline void number_run_starts(HitNumbering& numbering, const unsigned char* bytes) {
  numbering.counted = bytes;
}

// The run walked reaches `end`, in it.
inline void number_run_ends(HitNumbering& numbering, const unsigned char* end) {
  if (counts_pages(numbering.settings)) {
    numbering.form_feeds += count_form_feeds(numbering.counted, end);
  }
  numbering.counted = end;
}

// Bytes of the text that the matcher is not fed.
inline void number_unfed(HitNumbering& numbering, const unsigned char* bytes, std::size_t length) {
  if (counts_pages(numbering.settings)) {
    numbering.form_feeds += count_form_feeds(bytes, bytes + length);
  }
}

// True when the hit on page `page` of the chunk, which holds `in_word` form
// feeds (of its word, or told unfed inside it), stands on a page left out.
inline bool is_left_out(HitNumbering& numbering, std::uint64_t page, std::uint64_t in_word) {
  const ExcludedPages& excluded = *numbering.settings.excluded;
  const std::uint64_t position = numbering.pages_before + page;
  // The pages of the hits' ends never go down in a chunk; a word that
  // holds form feeds may start before the page of an earlier hit.
  if (in_word != 0) return is_excluded(excluded, position);
  return is_excluded_next(excluded, numbering.cursor, position);
}

// A hit of `word` that ends at `end`, in the run being walked, and starts
// on line (or piece) `line` of the chunk, with `unjoined` form feeds told
// unfed standing inside it (text_feed.h: hit_unjoined): calls log(word,
// number) with its number, unless it stands on a page left out.
template <class Log>
inline void number_hit_across(HitNumbering& numbering, std::uint32_t word, const unsigned char* end,
                              std::uint64_t line, std::uint64_t unjoined, Log&& log) {
  if (!counts_pages(numbering.settings)) {
    log(word, line);
    return;
  }
  number_run_ends(numbering, end);
  const std::uint32_t* in_words = numbering.settings.word_form_feeds;
  const std::uint64_t in_word = (in_words == nullptr ? 0 : in_words[word]) + unjoined;
  const std::uint64_t page = 1 + numbering.form_feeds - in_word;
  if (numbering.settings.excluded != nullptr && is_left_out(numbering, page, in_word)) return;
  log(word, numbering.settings.pages ? page : line);
}

// number_hit_across for a hit with no form feed inside it but those of its
// text.
template <class Log>
inline void number_hit(HitNumbering& numbering, std::uint32_t word, const unsigned char* end,
                       std::uint64_t line, Log&& log) {
  number_hit_across(numbering, word, end, line, 0, log);
}

// What a chunk of `lines` lines (or pieces), whose text is all told, adds
// to the numbers of the chunks after it.
inline std::uint64_t chunk_numbers(const HitNumbering& numbering, std::uint64_t lines) {
  return numbering.settings.pages ? numbering.form_feeds : lines;
}

}  // namespace locatrix
