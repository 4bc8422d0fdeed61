#include "index/scan/text_feed.h"

#include <new>

namespace locatrix {

bool feeds_pieces_as_read(const FeedSettings& settings) {
  return !settings.whole_words && !settings.whole_lines && !settings.unicode_case;
}

FeedSizes feed_sizes(const FeedSettings& settings, std::size_t window_bytes,
                     std::size_t fold_bytes) {
  FeedSizes sizes;
  // Whole words over whole lines need a window beyond the longest word.
  if (settings.whole_words && settings.whole_lines) sizes.window_bytes = window_bytes;
  if (settings.unicode_case) sizes.fold_bytes = fold_bytes;
  return sizes;
}

bool equip_feed(FeedBuffers& buffers, const FeedSettings& settings, const FeedSizes& sizes) {
  try {
    if (sizes.window_bytes > 0) {
      buffers.window = std::make_unique_for_overwrite<unsigned char[]>(sizes.window_bytes);
    }
    if (settings.join_lines) {
      buffers.join_pending = std::make_unique_for_overwrite<unsigned char[]>(
          line_join_pending_bytes(settings.longest));
      buffers.join_starts = std::make_unique<LineStart[]>(line_join_starts(settings.longest));
    }
    if (sizes.fold_bytes > 0) {
      buffers.folded = std::make_unique_for_overwrite<unsigned char[]>(sizes.fold_bytes);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

TextFeed start_feed(const WordMatcher& matcher, const FeedSettings& settings,
                    const FeedSizes& sizes, const FeedBuffers& buffers) {
  TextFeed feed;
  feed.matcher = &matcher;
  feed.settings = settings;
  feed.window = make_line_window(buffers.window.get(), sizes.window_bytes, settings.longest);
  feed.folded = buffers.folded.get();
  // A step and the bytes held from the step before fit the buffer folded.
  if (sizes.fold_bytes > 0) {
    feed.fold_step = sizes.fold_bytes / MAX_FOLD_GROWTH - sizeof feed.carry.bytes;
  }
  if (settings.join_lines) {
    feed.join.join_pages = settings.join_pages;
    feed.join.pending = buffers.join_pending.get();
    feed.join.pending_capacity = line_join_pending_bytes(settings.longest);
    feed.join.starts = buffers.join_starts.get();
    feed.join.starts_capacity = line_join_starts(settings.longest);
  }
  return feed;
}

void restart_matcher(TextFeed& feed) {
  feed.state = SCAN_START;
  restart_window(feed.window);
}

void start_line(TextFeed& feed, std::uint64_t number) {
  feed.line = number;
  feed.text_cut = false;
  feed.carry.length = 0;
  if (feed.settings.join_lines) {
    start_joined_line(feed.join);
  } else {
    restart_matcher(feed);
  }
}

bool joins_next_line(const TextFeed& feed) {
  return feed.settings.join_lines && feed.join.previous_joins;
}

void read_on(TextFeed& feed) {
  feed.read_on.active = true;
  feed.read_on.own_end = feed.join.position;
  feed.read_on.limit = feed.read_on.own_end + feed.settings.longest + MAX_CHARACTER_BYTES;
}

bool is_whole_hit(const unsigned char* before, std::size_t before_length,
                  const unsigned char* after, std::size_t after_length) {
  return !ends_with_word_character(before, before_length) &&
         !starts_with_word_character(after, after_length);
}

bool is_whole_in_text(const unsigned char* text, std::size_t length, std::size_t start,
                      std::size_t end) {
  const std::size_t before = std::min(start, MAX_CHARACTER_BYTES);
  const std::size_t after = std::min(length - end, MAX_CHARACTER_BYTES);
  return is_whole_hit(text + start - before, before, text + end, after);
}

bool is_whole_in_window(const LineWindow& window, std::uint64_t start, std::uint64_t end) {
  unsigned char before[MAX_CHARACTER_BYTES];
  unsigned char after[MAX_CHARACTER_BYTES];
  const auto before_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(start, MAX_CHARACTER_BYTES));
  const auto after_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(window.filled - end, MAX_CHARACTER_BYTES));
  copy_from_window(window, start - before_length, before_length, before);
  copy_from_window(window, end, after_length, after);
  return is_whole_hit(before, before_length, after, after_length);
}

}  // namespace locatrix
