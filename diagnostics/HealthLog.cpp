/*
 * Collects CSV rows in one string per day and appends them to the day files in batches. Public
 * calls post to the serial queue with a shared pointer to the log, so the object outlives its
 * queued work and its fields need no lock. accept drops repeats and feeds both the ring and the
 * pending text; flush makes the folder, writes health rows, then clock rows, then sweeps, and
 * stops at the first failure. A day whose append fails stays pending for a later flush.
 */
#include "diagnostics/HealthLog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <regex>
#include <system_error>

#include <fmt/core.h>

#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

const Log kLog("diagnostics");

// gmtime_r fills the caller's own struct, so no static buffer is shared between threads. UTC keeps
// row times and file names independent of the local zone.
std::tm utcTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

// 2026-12-15T09:30:12.345Z
std::string isoTime(double secondsSince1970) {
    const int64_t millis = std::isfinite(secondsSince1970) ? std::llround(secondsSince1970 * 1000.0) : 0;
    // Rounds down for times before 1970 so that the millisecond part stays within 0 to 999: -1 ms
    // gives second -1 and 999 ms, where plain division would give second 0 and -1 ms.
    const int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
    const std::tm tm = utcTime(seconds);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, millis - seconds * 1000);
}

// Fields are quoted whatever they hold and an inner quote is doubled, so a comma inside a field
// does not start a new column.
std::string csvQuoted(std::string_view field) {
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string row(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += csvQuoted(fields[i]);
    }
    return out + "\n";
}

// An absent count becomes an empty field, which keeps it apart from a measured 0.
std::string integer(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : std::string(); }

// An absent or non-finite number is an empty field; the point is the decimal separator.
std::string decimals(const std::optional<double>& value, int places) {
    if (!value || !std::isfinite(*value)) return {};
    return fmt::format("{:.{}f}", *value, places);
}

// The size of a file; 0 when it is missing or cannot be read.
uint64_t fileSize(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Creates the file for its owner alone if it does not exist yet. On failure `error` receives the
// path and the system's reason.
bool appendBytes(const fs::path& file, const std::string& bytes, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = fmt::format("{}: {}", file.string(), std::strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it was offered, so the loop goes on from `done`; a call
        // interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before the close, which could overwrite errno.
            error = fmt::format("{}: {}", file.string(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);  // an error while closing is ignored
    return true;
}

}  // namespace

std::shared_ptr<HealthLog> HealthLog::make(Options options) {
    // The constructor is private, so make_shared cannot reach it. The timer is set up here and not
    // in the constructor because a weak pointer needs the shared owner to exist first.
    std::shared_ptr<HealthLog> log(new HealthLog(std::move(options)));
    if (log->options_.startsFlushTimer) {
        log->timer_ = std::make_unique<DispatchTimer>(log->options_.queue);
        std::weak_ptr<HealthLog> weak = log;
        // The log owns the timer, so the callback holds only a weak pointer; a shared one would
        // form a cycle and keep the log alive for good.
        log->timer_->scheduleRepeating(flushPeriod, flushPeriod, [weak] {
            if (auto self = weak.lock()) self->flush();
        });
    }
    return log;
}

HealthLog::HealthLog(Options options) : options_(std::move(options)) {}

// Defaulted here, where DispatchTimer is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
HealthLog::~HealthLog() = default;

// The columns must stay in the order in which healthRow lists its fields, since nothing else ties
// the two together. The same holds for clockHeader and clockRow.
const char* HealthLog::healthHeader() {
    return "time,session_id,frames_sent_s,frames_shown_s,on_time_percent,ms_to_panel_p50,ms_to_panel_p90,link_MB_s,"
           "encoder_ms,dropped_frames,present_mode,deep_colour\n";
}

const char* HealthLog::clockHeader() {
    return "time,session_id,verdict,span_s,frames,steps_12_5_ms,steps_29_2_ms,odd,phases,drift_ppm,cadence_jitter_ms\n";
}

// Year first and zero-padded, so comparing two keys as text compares their dates; sweep relies on
// that. A non-finite time counts as 1970-01-01.
std::string HealthLog::dayKey(double secondsSince1970) {
    const double whole = std::isfinite(secondsSince1970) ? std::floor(secondsSince1970) : 0;
    const std::tm tm = utcTime(static_cast<int64_t>(whole));
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string HealthLog::healthRow(const HealthSample& s) {
    std::string deep;
    // Three outcomes: yes, no, and an empty field when the sample does not say.
    if (s.deepColour) deep = *s.deepColour ? "yes" : "no";
    return row({isoTime(s.time), s.sessionID, std::to_string(s.framesSent), integer(s.framesShown),
                integer(s.onTimePercent), decimals(s.panelP50Ms, 2), decimals(s.panelP90Ms, 2),
                decimals(s.linkMBps, 2), decimals(s.encoderMs, 2), integer(s.droppedFrames),
                s.presentMode.value_or(""), deep});
}

std::string HealthLog::clockRow(const HealthClockEvent& e) {
    std::string phases;
    // The phases share one field, joined by slashes: 3, 1 and 2 become 3/1/2.
    for (size_t i = 0; i < e.phases.size(); ++i) phases += (i ? "/" : "") + std::to_string(e.phases[i]);
    return row({isoTime(e.time), e.sessionID, e.verdict, decimals(e.spanSeconds, 1), std::to_string(e.frames),
                std::to_string(e.steps125), std::to_string(e.steps292), std::to_string(e.odd), phases,
                decimals(e.driftPpm, 2), decimals(e.cadenceJitterMs, 3)});
}

void HealthLog::appendSample(const HealthSample& sample) {
    // The sample is captured by value, because the caller's object may be gone by the time the
    // task runs.
    options_.queue->async([self = shared_from_this(), sample] { self->accept(sample); });
}

void HealthLog::appendClockEvent(const HealthClockEvent& event) {
    options_.queue->async([self = shared_from_this(), event] {
        // Clock events bypass accept, so they are neither thinned to one per second nor kept in
        // the ring.
        self->addPending(self->pendingClock_, dayKey(event.time), clockRow(event), std::strlen(clockHeader()));
    });
}

void HealthLog::endSession(const std::string& healthSessionID, std::function<void()> completion) {
    options_.queue->async([self = shared_from_this(), healthSessionID, completion = std::move(completion)] {
        // Without this the map would gain an entry for each session ever seen. A sample that still
        // arrives under this id is treated as the first of a new session.
        self->lastSecond_.erase(healthSessionID);
        self->flush();
        // Runs whether or not the flush succeeded; a failed write shows up only in the app's log.
        if (completion) completion();
    });
}

void HealthLog::samples(std::function<void(std::vector<HealthSample>)> done) {
    // `done` receives its own copy of the ring and may pass it on to another thread. Unlike the
    // completion of endSession it is not tested first, so it must be callable.
    options_.queue->async([self = shared_from_this(), done = std::move(done)] { done(self->ring_); });
}

void HealthLog::accept(const HealthSample& sample) {
    const int64_t second = std::isfinite(sample.time) ? static_cast<int64_t>(std::trunc(sample.time)) : 0;
    // Inserts the second for a session not seen before and otherwise leaves the stored one for the
    // comparison below. Samples at 10.1, 10.8 and 11.0 keep the first and the third.
    auto [at, fresh] = lastSecond_.try_emplace(sample.sessionID, second);
    if (!fresh) {
        if (at->second == second) return;  // one sample per session and second
        at->second = second;
    }
    ring_.push_back(sample);
    // Cuts from the front, so the oldest samples go and the order stays as received.
    if (ring_.size() > ringLength) ring_.erase(ring_.begin(), ring_.end() - ringLength);
    addPending(pending_, dayKey(sample.time), healthRow(sample), std::strlen(healthHeader()));
}

// A day's unwritten text never grows past what a new file of the day could
// take: while the disk refuses the rows, the newest of a full day are dropped.
void HealthLog::addPending(std::map<std::string, std::string>& pending, const std::string& day, const std::string& text,
                           size_t headerSize) {
    std::string& held = pending[day];
    // The header is counted even if the file already has one. With a limit of 1000, a header of
    // 150 and 800 bytes held, a row of 60 would make 1010 and is dropped.
    if (headerSize + held.size() + text.size() > options_.dailyLimit) return;
    held += text;
}

void HealthLog::flush() {
    // With no rows waiting the disk is not touched, so the sweep too runs only on flushes that had
    // something to write.
    if (pending_.empty() && pendingClock_.empty()) return;
    std::string error;
    const bool made = HomePaths::ensureDirectory(options_.directory);
    if (!made) error = fmt::format("{}: the folder could not be made", options_.directory.string());
    // The chain stops at the first false, so `error` describes that one failure. If the health
    // rows fail, the clock rows stay pending and the sweep is skipped.
    const bool ok = made && writePending(pending_, "health-", healthHeader(), error) &&
                    writePending(pendingClock_, "clock-", clockHeader(), error) && sweep(error);
    if (!ok) kLog.error("Tarnwick: health log write failed: {}", error);
}

bool HealthLog::writePending(std::map<std::string, std::string>& pending, const char* prefix, const char* header,
                             std::string& error) {
    for (auto it = pending.begin(); it != pending.end();) {
        const fs::path file = options_.directory / (std::string(prefix) + it->first + ".csv");
        const uint64_t existing = fileSize(file);
        // Only a missing or empty file gets the header, so it stands once at the top however many
        // flushes follow.
        const std::string bytes = (existing == 0 ? std::string(header) : std::string()) + it->second;
        // The batch is judged as a whole: with a limit of 1000, a file of 950 and 80 bytes
        // waiting, all 80 are discarded. Kept, they would be refused again at each flush while the
        // file has that size.
        if (existing + bytes.size() > options_.dailyLimit) {
            kLog.notice("Tarnwick: daily health log reached its size limit");
            it = pending.erase(it);
            continue;
        }
        if (!appendBytes(file, bytes, error)) return false;
        it = pending.erase(it);
    }
    return true;
}

// Works in two passes, first by age and then by total size. Only names that match the day-file
// pattern are considered, so anything else in the folder is left alone and not counted.
bool HealthLog::sweep(std::string& error) {
    static const std::regex kDayFile(R"(^(health|clock)-\d{4}-\d{2}-\d{2}\.csv$)");
    struct Entry {
        fs::path path;
        std::string name;
        uint64_t size;
    };
    std::vector<Entry> files;
    std::error_code ec;
    // The error-code forms keep the walk from throwing; a failure ends the loop and is reported
    // just after it.
    for (fs::directory_iterator it(options_.directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::regex_match(name, kDayFile)) files.push_back({it->path(), name, 0});
    }
    if (ec) {
        error = fmt::format("{}: {}", options_.directory.string(), ec.message());
        return false;
    }
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // A file exactly seven days old stays: on 2026-12-15 the cut-off is 2026-12-08, and only
    // earlier dates are removed.
    const std::string cutOff = dayKey(options_.wallNow() - retentionSeconds);
    std::vector<Entry> kept;
    for (auto& f : files) {
        // The ten characters after the first dash, so health-2026-12-15.csv gives 2026-12-15.
        const std::string date = f.name.substr(f.name.find('-') + 1, 10);
        if (date < cutOff) {
            // remove returns false without an error when the file is already gone, which counts as
            // done.
            if (!fs::remove(f.path, ec) && ec) {
                error = fmt::format("{}: {}", f.path.string(), ec.message());
                return false;
            }
            continue;
        }
        f.size = fileSize(f.path);
        kept.push_back(f);
    }
    uint64_t total = 0;
    for (const auto& f : kept) total += f.size;
    for (const auto& f : kept) {
        // Stops as soon as the rest fits: sizes 30, 40 and 50 under a limit of 100 lose only the
        // 30.
        if (total <= options_.totalLimit) break;
        if (!fs::remove(f.path, ec) && ec) {
            error = fmt::format("{}: {}", f.path.string(), ec.message());
            return false;
        }
        total -= f.size;
    }
    return true;
}

}  // namespace tarnwick
