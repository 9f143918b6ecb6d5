// Session table: every open session of a selection run, keyed by terminal.
//
// 256 buckets of terminal nodes; each node holds the terminal's su stack
// (the first login at the bottom, each su by another user pushed on top).
// Records of one display session are also chained into a window ring
// through next_win. The bucket order is visible: the end-of-input shutdown
// ends the sessions bucket by bucket, in chain order.
#pragma once

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <new>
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
class select_session_table;

// Records that leave a handler's hands go back to their table's free list
// with their lists' storage, and select_new_proc_info gives them out again
// as new: nearly every background process makes and ends a session. A
// record with no table is freed.
struct select_proc_info_release {
    select_session_table* table = nullptr;
    void operator()(select_proc_info_struct* record) const noexcept;
};
using select_proc_info_ptr = std::unique_ptr<select_proc_info_struct, select_proc_info_release>;

// Packed records come and go at one per process on a shared terminal, and
// a deep stack holds hundreds of thousands of them: they are carved from
// large blocks, and the words of one that is let go are kept, by size, for
// the next of that size, instead of a trip through malloc for each. The
// blocks live as long as the pool (a table's peak is their size); a record
// too large for the size classes has an allocation of its own.
class select_packed_pool {
public:
    select_packed_pool() = default;
    select_packed_pool(const select_packed_pool&) = delete;
    select_packed_pool& operator=(const select_packed_pool&) = delete;

    std::uint32_t* take(std::size_t words) noexcept
    {
        const std::size_t rounded = round_up(words);
        if (rounded > largest) return new (std::nothrow) std::uint32_t[words];
        std::uint32_t*& head = free_[rounded / grain];
        if (head) {
            std::uint32_t* w = head;
            std::memcpy(&head, w, sizeof head);
            return w;
        }
        if (left_ < rounded && !new_block()) return nullptr;
        std::uint32_t* w = next_;
        next_ += rounded;
        left_ -= rounded;
        return w;
    }

    void give(std::uint32_t* w, std::size_t words) noexcept
    {
        if (!w) return;
        const std::size_t rounded = round_up(words);
        if (rounded > largest) {
            delete[] w;
            return;
        }
        std::uint32_t*& head = free_[rounded / grain];
        std::memcpy(w, &head, sizeof head);
        head = w;
    }

private:
    static constexpr std::size_t grain = 2;  // words: every piece holds a pointer when free
    static constexpr std::size_t largest = 1024;

    static std::size_t round_up(std::size_t words) { return (words + grain - 1) / grain * grain; }

    bool new_block() noexcept;

    struct block_free {
        void operator()(std::uint32_t* b) const noexcept { std::free(b); }
    };

    std::vector<std::unique_ptr<std::uint32_t, block_free>> blocks_;
    std::uint32_t* next_ = nullptr;
    std::size_t left_ = 0;
    std::array<std::uint32_t*, largest / grain + 1> free_{};
};

// A record packed (a record two or more places below the top of a stack,
// outside any window ring, on a terminal that is no display terminal).
// Packing keeps every byte of the record's fields and lists; a packed
// record is unpacked when the link of the record above it reaches it, when
// it comes back to the top, or when a look-up answers with it.
//
// The packed words come from the session table's own pool. The handle
// does not give them back itself (it has no room for the pool's address):
// the code that made it hands the words to a stack place or gives them
// back.
class select_packed_record {
public:
    select_packed_record() = default;
    explicit select_packed_record(std::uint32_t* words) noexcept : words_(words) {}
    select_packed_record(select_packed_record&& other) noexcept : words_(std::exchange(other.words_, nullptr)) {}
    select_packed_record& operator=(select_packed_record&& other) noexcept
    {
        assert(!words_ || this == &other);  // words are given back before a handle takes others
        if (this != &other) words_ = std::exchange(other.words_, nullptr);
        return *this;
    }
    select_packed_record(const select_packed_record&) = delete;
    select_packed_record& operator=(const select_packed_record&) = delete;
    ~select_packed_record() { assert(!words_); }

    // Gives the words back to the pool they came from; node is the node
    // they were packed on (null for none), whose references they name.
    void give_back(select_packed_pool& pool, const hash_node* node) noexcept;
    // The words, which the caller now holds.
    std::uint32_t* release() noexcept { return std::exchange(words_, nullptr); }
    const std::uint32_t* get() const noexcept { return words_; }
    explicit operator bool() const noexcept { return words_ != nullptr; }

private:
    std::uint32_t* words_ = nullptr;
};

// What one place of a terminal's stack holds, in one word: the record, or
// the words of the record packed, marked in the low bit (records and
// packed words both lie on bounds of eight bytes). A deep stack holds a
// place per process, and two words a place would be a fifth of its memory.
//
// A record held here is the place's own, as with a unique_ptr, and goes
// when the place goes; packed words are not given back by the place (it
// has no room for the pool's address): the node's code that unpacks a
// place or lets its stack go gives them back.
class select_stack_place {
public:
    select_stack_place() = default;
    select_stack_place(select_stack_place&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
    select_stack_place(const select_stack_place&) = delete;
    select_stack_place& operator=(const select_stack_place&) = delete;
    select_stack_place& operator=(select_stack_place&&) = delete;
    ~select_stack_place()
    {
        assert(!packed());  // packed words are given back before a place goes
        delete get();
    }

    // The record, or null when the place holds packed words or nothing.
    select_proc_info_struct* get() const noexcept
    {
        return (word_ & packed_mark) ? nullptr : reinterpret_cast<select_proc_info_struct*>(word_);
    }
    select_proc_info_struct* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    // The packed words, or null when the place holds a record or nothing.
    const std::uint32_t* packed() const noexcept
    {
        return (word_ & packed_mark) ? reinterpret_cast<const std::uint32_t*>(word_ & ~packed_mark) : nullptr;
    }

    // Holds record in place of what the place held: a record held before
    // is freed; packed words must have been given back.
    void reset(select_proc_info_struct* record = nullptr) noexcept
    {
        assert(!packed());
        delete get();
        word_ = reinterpret_cast<std::uintptr_t>(record);
    }
    // The record, which the caller now owns; the place then holds nothing.
    std::unique_ptr<select_proc_info_struct> take() noexcept
    {
        std::unique_ptr<select_proc_info_struct> r(get());
        if (r) word_ = 0;
        return r;
    }
    // Holds packed words; the place must hold nothing.
    void hold(select_packed_record words) noexcept
    {
        assert(word_ == 0);
        word_ = reinterpret_cast<std::uintptr_t>(words.release());
        assert(!(word_ & packed_mark));
        word_ |= packed_mark;
    }
    // Gives packed words back to the pool they came from; the place then
    // holds nothing. A place that holds a record keeps it. node is the
    // place's node, whose references the words name.
    void give_back(select_packed_pool& pool, const hash_node* node) noexcept;
    // The packed words, which the caller now gives back (it knows their
    // size from unpacking them); the place then holds nothing.
    std::uint32_t* release_packed() noexcept
    {
        if (!(word_ & packed_mark)) return nullptr;
        std::uint32_t* words = reinterpret_cast<std::uint32_t*>(word_ & ~packed_mark);
        word_ = 0;
        return words;
    }

private:
    static constexpr std::uintptr_t packed_mark = 1;
    std::uintptr_t word_ = 0;
};

// The blocks of the stacks come from the table's pool of packed records: a
// deep stack takes a block every few dozen places, and malloc's own search
// for each, among the table's other frees, costs more than the block. The
// pool's address is kept once per stack, not per place.
struct select_stack_memory {
    static void* take(select_packed_pool* pool, std::size_t bytes);  // throws std::bad_alloc
    static void give(select_packed_pool* pool, void* p, std::size_t bytes) noexcept;
};

template <typename T>
struct select_stack_allocator {
    using value_type = T;
    explicit select_stack_allocator(select_packed_pool* p) noexcept : pool(p) {}
    template <typename U>
    select_stack_allocator(const select_stack_allocator<U>& other) noexcept : pool(other.pool)
    {
    }
    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= 8, "pool pieces are aligned to 8 bytes");
        return static_cast<T*>(select_stack_memory::take(pool, n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { select_stack_memory::give(pool, p, n * sizeof(T)); }
    template <typename U>
    friend bool operator==(const select_stack_allocator& a, const select_stack_allocator<U>& b) noexcept
    {
        return a.pool == b.pool;
    }

    select_packed_pool* pool;
};

// One place of a stack. The record of a place is the table's while it is
// there: the node's code hands it to the table's spare records when the
// place goes.
struct select_stack_slot {
    select_stack_place record;  // the record, or its packed words
};

// A pattern of a reference: up to sixteen place bytes of a packed record,
// end bytes after them.
using select_place_pattern = std::array<unsigned char, 16>;

// A pattern's place bytes walked: the place of each word they name, and
// which of the record's kept words it is.
struct select_place_walk {
    std::uint8_t count = 0;  // the words named, repeats included
    std::uint8_t kept = 0;   // the words kept
    std::array<std::uint16_t, 16> place = {};
    std::array<std::uint8_t, 16> word = {};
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
//
// Those records also differ from their reference at the same few places,
// record after record: a reference keeps the place bytes its records have
// had (a pattern in each of its slots, found by their hash), and a record
// whose places are one of those names the slot in its head instead of
// carrying them.
// A packing looks for its user's reference among its node's first: the
// slots' patterns live apart from it, so that the references are small.
struct select_pack_reference {
    user_name_field user = {};
    std::uint32_t pattern_slots = 0;  // bit s set: slot s holds a pattern
    std::vector<std::uint32_t> words;
    // The pattern of each slot and its walk, made for every slot when one
    // first holds a pattern.
    std::vector<select_place_pattern> patterns;
    std::vector<select_place_walk> walks;
};

struct hash_node {
    // A node of table (null for a node of no table), its stack's blocks
    // from pool. Letting the node go gives its packed words back to the
    // pool and its records to the table's spare records.
    hash_node(select_session_table* of, select_packed_pool* pool);
    hash_node(const hash_node&) = delete;
    hash_node& operator=(const hash_node&) = delete;
    ~hash_node();

    std::deque<select_stack_slot, select_stack_allocator<select_stack_slot>> stack;
    std::vector<select_pack_reference> references;
    select_session_table* table = nullptr;  // the table the node belongs to
    // Puts record on top of the stack, linked to the record below it (none
    // for the first) and to the node. Throws std::bad_alloc, and the record
    // is then still the caller's.
    void push(select_proc_info_ptr& record);
    select_proc_info_struct* first_proc_info() const { return top_; }
    // Takes the top record again after the stack changed. The top is kept
    // in the node: a look-up walks a bucket's nodes reading each one's top,
    // and the place at the stack's back is one more miss of the cache.
    void retop() noexcept { top_ = stack.empty() ? nullptr : stack.back().record.get(); }

private:
    select_proc_info_struct* top_ = nullptr;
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

// A new record, from table's spare records when it has one.
select_proc_info_ptr select_new_proc_info(select_session_table& table);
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
    select_packed_pool& pool() { return pool_; }

    // Takes a record that has left the table or a handler's hands for the
    // next new one; one there is no room to keep is freed.
    void keep_spare(std::unique_ptr<select_proc_info_struct> record) noexcept;
    // The spare record last kept, or null.
    std::unique_ptr<select_proc_info_struct> take_spare() noexcept;

private:
    hash_bucket& bucket_of(std::string_view terminal);

    // The pool and the spare records are the table's allocators, as
    // operator new is: they hold memory, never a session, and a record or
    // a block that comes back to them is as new to the next taker.
    // Declared before every node: the nodes' stacks hold blocks of the
    // pool, and a node let go hands its records to the spares.
    select_packed_pool pool_;
    std::vector<std::unique_ptr<select_proc_info_struct>> spares_;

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
