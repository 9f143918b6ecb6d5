// Session table: every open session of a selection run, keyed by terminal.
//
// 256 buckets of terminal nodes; each node holds the terminal's su stack
// (the first login at the bottom, each su by another user pushed on top).
// Records of one display session are also chained into a window ring
// through next_win. The bucket order is visible: the end-of-input shutdown
// ends the sessions bucket by bucket, in chain order.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>
#include "select_base.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

inline constexpr int SELECT_HASH_BUCKETS = 256;

struct hash_node;
struct select_proc_info_struct;

// Records that leave the table or a handler's hands go back to a free list
// with their lists' storage, and select_new_proc_info gives them out again
// as new: nearly every background process makes and ends a session.
struct select_proc_info_release {
    void operator()(select_proc_info_struct* record) const noexcept;
};
using select_proc_info_ptr = std::unique_ptr<select_proc_info_struct, select_proc_info_release>;

// One place of a terminal's stack: the record, or the record packed (a
// record two or more places below the top, outside any window ring, on a
// terminal that is no display terminal). Packing keeps every byte of the
// record's fields and lists; a packed record is unpacked when the link of
// the record above it reaches it, when it comes back to the top, or when a
// look-up answers with it.
//
// The packed words come from the session table's own pool and go back to
// it when the handle lets them go.
class select_packed_record {
public:
    select_packed_record() = default;
    explicit select_packed_record(std::uint32_t* words) noexcept : words_(words) {}
    select_packed_record(select_packed_record&& other) noexcept : words_(std::exchange(other.words_, nullptr)) {}
    select_packed_record& operator=(select_packed_record&& other) noexcept
    {
        if (this != &other) {
            reset();
            words_ = std::exchange(other.words_, nullptr);
        }
        return *this;
    }
    select_packed_record(const select_packed_record&) = delete;
    select_packed_record& operator=(const select_packed_record&) = delete;
    ~select_packed_record() { reset(); }

    void reset() noexcept;
    const std::uint32_t* get() const noexcept { return words_; }
    explicit operator bool() const noexcept { return words_ != nullptr; }

private:
    std::uint32_t* words_ = nullptr;
};

// The blocks of the stacks come from the table's pool of packed records: a
// deep stack takes a block every few dozen places, and malloc's own search
// for each, among the table's other frees, costs more than the block.
struct select_stack_memory {
    static void* take(std::size_t bytes);  // throws std::bad_alloc
    static void give(void* p, std::size_t bytes) noexcept;
};

template <typename T>
struct select_stack_allocator {
    using value_type = T;
    select_stack_allocator() = default;
    template <typename U>
    select_stack_allocator(const select_stack_allocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= 8, "pool pieces are aligned to 8 bytes");
        return static_cast<T*>(select_stack_memory::take(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { select_stack_memory::give(p, n * sizeof(T)); }
    template <typename U>
    friend bool operator==(const select_stack_allocator&, const select_stack_allocator<U>&) noexcept
    {
        return true;
    }
};

struct select_stack_slot {
    select_proc_info_ptr record;
    select_packed_record packed;
};

// One terminal of the table. The node owns its stack; stack.back() is the
// top record (first_proc_info, never packed), stack.front() the bottom
// (never packed). A deque: a stack of users taking turns grows by one place
// per process, and growing never moves the places already there.
//
// Records packed on one terminal are kept as their difference from a
// reference: the laid-out words of the first record of the same user that
// was packed there. Users taking turns on a terminal leave records that
// differ from their user's earlier ones in a few stamps and counters, so
// most of each packed record is that difference. The references live as
// long as the node holds a stack.
struct select_pack_reference {
    user_name_field user = {};
    std::vector<std::uint32_t> words;
};

class select_session_table;

struct hash_node {
    std::deque<select_stack_slot, select_stack_allocator<select_stack_slot>> stack;
    std::vector<select_pack_reference> references;
    select_session_table* table = nullptr;  // the table the node belongs to
    select_proc_info_struct* first_proc_info() const { return stack.empty() ? nullptr : stack.back().record.get(); }
};

// The record at a place of a node's stack, unpacked first when packed; null
// when there is no such place (or it cannot be unpacked: reported).
select_proc_info_struct* select_stack_entry(hash_node* node, std::int32_t place);

// Bytes a record packed deep in a stack takes (its packed form; after
// earlier, a record of the same user packed on the terminal before it), and
// bytes the same record takes unpacked (the record and its lists' storage);
// a benchmark aid.
std::size_t select_packed_size(const select_proc_info_struct* record, const select_proc_info_struct* earlier = nullptr);
std::size_t select_unpacked_size(const select_proc_info_struct* record);

// Each bucket is a chain of terminal nodes; new nodes go to its head.
using hash_bucket = std::list<hash_node>;

select_proc_info_ptr select_new_proc_info();
int hash(std::string_view terminal);

// The laid-out words of the record being packed or unpacked, and its packed
// form while it is made; kept by the table for every record.
struct select_pack_scratch {
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> packed;
};

// The open sessions of one run, keyed by terminal.
class select_session_table {
public:
    select_session_table() = default;
    select_session_table(const select_session_table&) = delete;
    select_session_table& operator=(const select_session_table&) = delete;
    ~select_session_table() { clear(); }

    // Ends every stack at once, as a new run finds the table.
    void clear();

    // Enters a record whose terminal is not yet in the table as that
    // terminal's whole stack; returns the record as held by the table, or
    // null (reported) when the terminal is already there or the record has
    // no user or terminal.
    select_proc_info_struct* add(select_proc_info_ptr record);
    select_proc_info_struct* find_term(std::string_view terminal);
    select_proc_info_struct* find_user_term(std::string_view username, std::string_view terminal);
    // Pushes record on top of the stack that holds main_record; returns it
    // as held by the table, or null (reported) when the stack rules forbid
    // it.
    select_proc_info_struct* push_su(select_proc_info_struct* main_record, select_proc_info_ptr record);
    bool pop_su(select_proc_info_struct* record);
    void delete_term(std::string_view terminal);
    // Takes an entry out of the table: an su entry is popped off its
    // stack, any other entry leaves with its terminal.
    void remove(select_proc_info_struct* entry);

    // The chain of bucket b (0 to SELECT_HASH_BUCKETS - 1).
    hash_bucket& bucket(int b) { return buckets_[static_cast<std::size_t>(b)]; }
    const hash_bucket& bucket(int b) const { return buckets_[static_cast<std::size_t>(b)]; }

    void dump_all() const;
    int verify_windows() const;
    // Number of records in the table (all stacks); a test and debugging aid.
    int count() const;

    select_pack_scratch& scratch() { return scratch_; }

private:
    hash_bucket& bucket_of(std::string_view terminal);

    // Nodes that have left the table (their stacks empty), for the next
    // terminals. Declared before the buckets: a node in either holds blocks
    // of the pool, and the pool outlives both.
    hash_bucket spare_nodes_;
    std::array<hash_bucket, SELECT_HASH_BUCKETS> buckets_;
    // Terminals of display sessions in the table ("console" and the users'
    // "X:" terminals). Every process record asks for its user's display
    // entries, which most tables do not hold: with none there, the answer
    // is known without a walk of the bucket.
    int display_terminals_ = 0;
    select_pack_scratch scratch_;
};
