#pragma once
// The answer of an operation that can find nothing, succeed, or fail for a reason.
//
//   Absent  — the thing asked for is not there (no such record, a key that is gone). Not a
//             failure: the store was read and said "no".
//   Done    — it worked; a Result<T> then holds the value.
//   Failed  — it could not be told or done; failure() carries the cause (a DbError) and a
//             detail text for logs (the system's or the database's own words).
//
// Each answer carries its own cause, so two threads never see each other's failures. No
// exceptions: value() and failure() must only be called in the state they belong to (they
// assert). Writes answer Result<Unit>. Plain value type: copy it freely between threads.
#include <QString>
#include <cassert>
#include <utility>
#include <variant>

namespace tolvane::platform {

// Why an operation on a database file failed.
enum class DbError {
    None,
    Missing,       // no file at the path
    Empty,         // a file of no bytes
    NotADatabase,  // not a database file at all
    Damaged,       // a database cut short or otherwise corrupt
    OtherSchema,   // a database, but not one made by create()
    NoAccess,      // the file or its folder may not be read or written
    DiskFull,      // no space left (or the file size limit reached)
    Exists,        // create(): a file is already there
    Busy,          // another program holds the file locked past the wait
    Moved,         // the open file was deleted or replaced under us
    NotOpen,       // the database could not be opened (the open's own cause was given then)
    Io,            // any other failure
};

struct Failure {
    DbError error = DbError::Io;
    QString detail;  // free text for logs; may be empty
};

// The value of a write that has none.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

template <class T>
class [[nodiscard]] Result {
public:
    static Result absent() { return Result(std::in_place_index<0>); }
    static Result done(T value) { return Result(std::in_place_index<1>, std::move(value)); }
    static Result failed(Failure f) { return Result(std::in_place_index<2>, std::move(f)); }
    static Result failed(DbError e, QString detail = {}) { return failed(Failure{e, std::move(detail)}); }

    bool isAbsent() const { return state_.index() == 0; }
    bool isDone() const { return state_.index() == 1; }
    bool isFailed() const { return state_.index() == 2; }

    const T& value() const& {
        assert(isDone());
        return std::get<1>(state_);
    }
    // By value from a temporary, so `for (x : f().value())` does not outlive its answer.
    T value() && {
        assert(isDone());
        return std::get<1>(std::move(state_));
    }
    // The value when done, otherwise `fallback` (absent and failed alike: only where the
    // difference does not matter).
    T valueOr(T fallback) const { return isDone() ? std::get<1>(state_) : std::move(fallback); }

    const Failure& failure() const {
        assert(isFailed());
        return std::get<2>(state_);
    }
    // The cause, or DbError::None when not failed.
    DbError error() const { return isFailed() ? std::get<2>(state_).error : DbError::None; }

    // The same answer for another value type: absent and failed carry over; a done one
    // becomes done with `value`.
    template <class U>
    Result<U> with(U value) const {
        if (isFailed()) return Result<U>::failed(failure());
        if (isAbsent()) return Result<U>::absent();
        return Result<U>::done(std::move(value));
    }
    // Absent or failed, as a Result<U> (must not be called when done).
    template <class U>
    Result<U> as() const {
        assert(!isDone());
        return isFailed() ? Result<U>::failed(failure()) : Result<U>::absent();
    }

    // Done with exactly this value (for tests and plain comparisons).
    friend bool operator==(const Result& r, const T& v) { return r.isDone() && r.value() == v; }

private:
    struct AbsentTag {};
    template <std::size_t I, class... A>
    explicit Result(std::in_place_index_t<I> i, A&&... a) : state_(i, std::forward<A>(a)...) {}
    std::variant<AbsentTag, T, Failure> state_;
};

using Status = Result<Unit>;

inline Status Done() { return Status::done(Unit{}); }

}  // namespace tolvane::platform
