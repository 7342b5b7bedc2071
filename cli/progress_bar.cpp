/*
 * Builds a one-line status of percent, bar, bytes, rate and time left, and redraws it in place on
 * a stream. The free functions build the text from plain numbers. ProgressBar keeps a run's state:
 * Start comes first, then Update or AddDone, and Finish ends the line. Draw uses
 * FormatProgressLine when a total is known and FormatCountLine when it is not. Redraws are limited
 * to one per kRedrawSeconds unless a known total's percent changes.
 */
#include "cli/progress_bar.h"

#include <chrono>
#include <cmath>

#include "cli/console.h"

namespace qef {

namespace {

const int kBarWidth = 20;
const double kRedrawSeconds = 0.25;

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Text FormatDuration(double seconds) {
  // Negative times count as 0, and the value is rounded to whole seconds: 65.4 gives "1:05", and
  // 3725 gives "1:02:05".
  uint64_t s = static_cast<uint64_t>(std::llround(seconds < 0 ? 0 : seconds));
  Text t;
  if (s >= 3600)
    t.Format("%lu:%02lu:%02lu", static_cast<unsigned long>(s / 3600), static_cast<unsigned long>(s / 60 % 60),
             static_cast<unsigned long>(s % 60));
  else
    t.Format("%lu:%02lu", static_cast<unsigned long>(s / 60), static_cast<unsigned long>(s % 60));
  return t;
}

}  // namespace

Text FormatBytes(uint64_t bytes) {
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  Text t;
  if (bytes < 1024) {
    t.Format("%lu B", static_cast<unsigned long>(bytes));
    return t;
  }
  double v = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // The unit stops at TiB, so very large sizes show as thousands of TiB. For example, 2147483648
  // goes 2097152, then 2048, then 2 with unit 2, giving "2.00 GiB".
  while (v >= 1024 && unit < 3) {
    v /= 1024;
    ++unit;
  }
  t.Format(unit >= 2 ? "%.2f %s" : "%.1f %s", v, units[unit]);
  return t;
}

Text FormatProgressLine(int32_t percent, uint64_t total_bytes, double elapsed_seconds, int32_t columns) {
  // Dividing before multiplying keeps total_bytes * percent from overflowing. For a total of 250
  // at 40%, this is 2*40 + 50*40/100 = 100.
  uint64_t done =
      total_bytes / 100 * static_cast<uint64_t>(percent) + total_bytes % 100 * static_cast<uint64_t>(percent) / 100;
  Text rate("--"), left("--");
  if (elapsed_seconds >= 0.5 && done > 0) {
    double per_second = static_cast<double>(done) / elapsed_seconds;
    rate = FormatBytes(static_cast<uint64_t>(per_second));
    rate.Append("/s");
    left = FormatDuration(static_cast<double>(total_bytes - done) / per_second);
  }
  Text tail;
  tail.Format("%s of %s, %s, %s left", FormatBytes(done).Str(), FormatBytes(total_bytes).Str(), rate.Str(), left.Str());
  const int kMinBar = 5;
  const int kAroundBar = 8;  // "100% [" and "] "
  // With no width given, room is exactly what a full bar and the tail need, so nothing is cut.
  // Otherwise one column is kept free. For 60 columns and a 40-character tail, the bar width is 59
  // - 8 - 40 = 11.
  int room = columns > 0 ? columns - 1 : kAroundBar + kBarWidth + tail.GetLength();
  int width = room - kAroundBar - tail.GetLength();
  if (width > kBarWidth) width = kBarWidth;
  Text line;
  if (width >= kMinBar) {
    char bar[kBarWidth + 1];
    // At 42% with a width of 20, 8 cells are filled.
    int filled = percent * width / 100;
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : ' ';
    bar[width] = 0;
    line.Format("%3d%% [%s] %s", static_cast<int>(percent), bar, tail.Str());
  } else {
    line.Format("%3d%% %s", static_cast<int>(percent), tail.Str());
  }
  return room > 0 && line.GetLength() > room ? line.Left(room) : line;
}

Text FormatCountLine(uint64_t done_bytes, double elapsed_seconds, int32_t columns) {
  Text rate("--");
  if (elapsed_seconds >= 0.5 && done_bytes > 0) {
    rate = FormatBytes(static_cast<uint64_t>(static_cast<double>(done_bytes) / elapsed_seconds));
    rate.Append("/s");
  }
  Text line;
  line.Format("%s done, %s", FormatBytes(done_bytes).Str(), rate.Str());
  return columns > 1 && line.GetLength() > columns - 1 ? line.Left(columns - 1) : line;
}

ProgressBar::ProgressBar() : ProgressBar(StandardErrorIsTerminal(), stderr, nullptr, TerminalColumns) {}

ProgressBar::ProgressBar(bool enabled, std::FILE* out, SecondsClock clock, ColumnsQuery columns)
    : enabled_(enabled && out != nullptr),
      out_(out),
      clock_(clock != nullptr ? clock : SteadySeconds),
      columns_(columns) {}

void ProgressBar::Start(uint64_t total_bytes) {
  total_ = total_bytes;
  done_ = 0;
  percent_ = 0;
  start_ = clock_();
  // -1 marks that nothing has been drawn since Start, which Finish checks, and it makes the next
  // time check pass.
  last_draw_ = -1;
  drawn_percent_ = -1;
  if (enabled_) Draw(start_);
}

void ProgressBar::Update(int32_t percent) {
  if (!enabled_) return;
  percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  double now = clock_();
  // With a total, every change of percent draws at once; without one, the percent plays no part.
  if ((total_ != 0 && percent_ != drawn_percent_) || now - last_draw_ >= kRedrawSeconds) Draw(now);
}

void ProgressBar::AddDone(uint64_t bytes) {
  done_ += bytes;
  if (!enabled_ || total_ != 0) return;
  double now = clock_();
  if (now - last_draw_ >= kRedrawSeconds) Draw(now);
}

void ProgressBar::Finish(bool completed) {
  if (!enabled_ || drawn_percent_ < 0) return;
  if (completed) percent_ = 100;
  Draw(clock_());
  std::fputc('\n', out_);
  std::fflush(out_);
  // Resetting lets a second Finish do nothing rather than print another line end.
  drawn_percent_ = -1;
  last_length_ = 0;  // a fresh line
}

// '\r' takes the cursor back to the line start; spaces clear what a longer earlier
// line left behind, never past the width, where they would start a new line.
void ProgressBar::Draw(double now) {
  int32_t columns = columns_ != nullptr ? columns_() : 0;
  Text line = total_ != 0 ? FormatProgressLine(percent_, total_, now - start_, columns)
                          : FormatCountLine(done_, now - start_, columns);
  int32_t end = last_length_;
  if (columns > 0 && end > columns - 1) end = columns - 1;
  // If the earlier line was 50 characters and this one is 45, 5 spaces cover the rest.
  int32_t pad = end > line.GetLength() ? end - line.GetLength() : 0;
  std::fprintf(out_, "\r%s%*s", line.Str(), static_cast<int>(pad), "");
  std::fflush(out_);
  last_length_ = line.GetLength();
  last_draw_ = now;
  drawn_percent_ = percent_;
}

}  // namespace qef
