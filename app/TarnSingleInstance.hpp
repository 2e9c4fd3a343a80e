#pragma once
// One running copy per user. The running copy holds an exclusive advisory lock
// (flock) on a small file and keeps its pid and a line feed in it; a later copy
// finds the lock taken and learns the holder's pid. The lock belongs to the open
// file, so it goes with the process however that ends; the file stays.
//
// acquire() never blocks: it takes the lock at once or reports the holder.

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <variant>

namespace tarnwick {

class TarnSingleInstance {
public:
    struct HeldBy {
        int pid = 0;  // from the file; 0 when nothing usable was there
        bool operator==(const HeldBy&) const = default;
    };
    using Outcome = std::variant<std::shared_ptr<TarnSingleInstance>, HeldBy>;

    // Creates the folder, opens (0600, close-on-exec) and locks the file, then
    // writes this pid. Throws std::system_error on folder, open, lock or write
    // errors; a failed pid write gives the lock up before throwing.
    static Outcome acquire(const std::filesystem::path& lockFile);

    // The pid in the first bytes of a lock file: trimmed, decimal, optional sign;
    // anything else (empty, letters, overflow) gives 0.
    static int parsePid(std::string_view text);

    explicit TarnSingleInstance(int descriptor) : descriptor_(descriptor) {}
    ~TarnSingleInstance();
    TarnSingleInstance(const TarnSingleInstance&) = delete;
    TarnSingleInstance& operator=(const TarnSingleInstance&) = delete;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

}  // namespace tarnwick
