// Helpers shared by the record handlers that write usage at once or keep
// database sessions: reading a record's fields with the handlers' messages,
// and writing a piece through the spreading chain.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include "select_handlers.h"
#include "select_messages.h"
#include "select_run_context.h"
#include "select_sessions.h"
#include "velor/accounting_fields.h"
#include "velor/field_readers.h"

struct im_node;

struct setup_node_record;

// Whether a number field's text is a number as the converter writes one:
// an optional sign and digits, for a float with an optional point, fraction
// and exponent. The library's readers convert any text (no digits reads as
// 0), so "x001" would bill uid 0 without a word.
bool select_number_text(std::string_view text, bool is_float);

// Reads the fields of one record in order, from the fields the record
// loop split (as select_parse_line splits them): no field is measured
// again. A field that cannot be read (or does not fit its destination) is
// reported after the library reader's own message with the status given
// for it (NULUSRNAM or BADACCREC) and the record's date; every later read
// then fails at once with the first status. A number field whose text is
// not a number fails the same way (without a reader's message: the library
// takes it).
//
// A handler makes its reader with the record's field list (velor_record_
// fields, or the list the handler reads) and names each field it takes by
// the list's position name (accounting_fields.h); a record made of several
// lists moves on to the next with then(). A read that the list does not
// allow is a fault in the handler, never in the input: a field out of the
// list, one out of turn (a field not used is skipped by name), a read of a
// kind the field is not written as, or a read that names no field. It
// never changes what is read (the reader still takes the next field), so
// no output depends on it: a reader made with a misread hook (a handler's
// takes the run's, misread_trace) reports it there in any build, and one
// without stops a debug build at it. A reader made without a list names
// nothing and takes the fields in turn unchecked.
class select_field_reader {
public:
    // The position of a read that names no field.
    static constexpr std::size_t unnamed = static_cast<std::size_t>(-1);
    // How a read takes its field's text, against how the field is written
    // (skip and view take any field).
    enum class read_kind : std::uint8_t { any, text, user, integer, real };
    [[gnu::always_inline]] static bool fits(read_kind read, const accrec_field& field)
    {
        using k = accrec_kind;
        switch (read) {
        case read_kind::any: return true;
        // A number written as "%d" may be kept as its text (a session's key).
        case read_kind::text:
            return field.kind == k::text || field.kind == k::name || field.kind == k::user || field.kind == k::stamp ||
                   field.kind == k::integer;
        case read_kind::user: return field.kind == k::text || field.kind == k::name || field.kind == k::user;
        case read_kind::integer:
            return field.kind == k::integer || field.kind == k::count ||
                   (field.kind == k::fixed && field.decimals == 0);
        case read_kind::real: return field.kind == k::fixed || field.kind == k::integer || field.kind == k::count;
        }
        return false;
    }

    // The reader is made, and every read's checks and fast roads are
    // taken, in line; a failure's slow road is a function that is handed
    // what it needs, never the reader. So the reader never leaves its
    // handler, and the compiler keeps its state in registers: a record's
    // position and status, known at each read, fold the checks of the
    // reads that follow.
    explicit select_field_reader(const select_input_record& record)
        : record_(record), named_(false), status_(SELECT_ER_NORMAL), user_failure_(SELECT_ER_NULUSRNAM)
    {
    }
    select_field_reader(const select_input_record& record, accrec_fields list, select_misread_hook misread = nullptr)
        : record_(record),
          list_(list),
          named_(true),
          status_(SELECT_ER_NORMAL),
          user_failure_(SELECT_ER_NULUSRNAM),
          misread_(misread)
    {
    }
    // The list that follows the current one in the record; its positions
    // count from its own first field.
    void then(accrec_fields list);

    template <std::size_t N>
    status_code text(std::size_t at, char (&field)[N], status_code failure)
    {
        return text_at(take(at, read_kind::text), field, N, failure);
    }
    template <std::size_t N>
    status_code text(char (&field)[N], status_code failure)
    {
        return text(unnamed, field, failure);
    }
    // The same into a field of the handler's own that is read only up to
    // its terminator, with the length of the text read in *size (read, not
    // measured: a field holds no NUL, the fields text ends at the line's
    // first). *size is left as it was when the read fails. The bytes after
    // the terminator are not the read's: a short text may be copied as a
    // block with the bytes that follow it.
    template <std::size_t N>
    [[gnu::always_inline]] status_code text(std::size_t at, char (&field)[N], status_code failure, std::size_t* size)
    {
        const std::size_t i = take(at, read_kind::text);
        const status_code st = text_at(i, field, N, failure, true);
        if (st == SELECT_ER_NORMAL) *size = record_.fields[i].size;
        return st;
    }
    status_code text(char* field, std::size_t size, status_code failure)
    {
        return text_at(take(unnamed, read_kind::text), field, size, failure);
    }
    // The same field left in place: its text, refused (empty then) as text
    // refuses it for a field of capacity bytes. For a text that is copied
    // on once, straight to where it is kept.
    [[gnu::always_inline]] std::string_view text_view(std::size_t at, std::size_t capacity, status_code failure)
    {
        const std::size_t i = take(at, read_kind::text);
        if (status_ != SELECT_ER_NORMAL) return {};
        if (i >= record_.field_count || record_.fields[i].size + 1u > capacity) {
            text_refused(failure);
            return {};
        }
        return field_text(i);
    }
    // A field whose text is not used: only whether it can be read counts.
    [[gnu::always_inline]] status_code skip(std::size_t at, status_code failure)
    {
        return skip_at(take(at, read_kind::any), failure);
    }
    status_code skip(status_code failure) { return skip(unnamed, failure); }
    // The field's text, or empty once the record failed.
    [[gnu::always_inline]] std::string_view view(std::size_t at, status_code failure)
    {
        const std::size_t i = take(at, read_kind::any);
        if (skip_at(i, failure) != SELECT_ER_NORMAL) return {};
        return field_text(i);
    }
    std::string_view view(status_code failure) { return view(unnamed, failure); }
    // A user name: an empty one is refused like an unreadable one.
    template <std::size_t N>
    status_code user(std::size_t at, char (&field)[N])
    {
        return user_at(take(at, read_kind::user), field, N, false);
    }
    template <std::size_t N>
    status_code user(char (&field)[N])
    {
        return user(unnamed, field);
    }
    // The same into a field of the handler's own, with the name's length
    // in *size (as text's, and as it, the bytes after the terminator are
    // not the read's).
    template <std::size_t N>
    [[gnu::always_inline]] status_code user(std::size_t at, char (&field)[N], std::size_t* size)
    {
        const std::size_t i = take(at, read_kind::user);
        const status_code st = user_at(i, field, N, true);
        if (st == SELECT_ER_NORMAL) *size = record_.fields[i].size;
        return st;
    }
    [[gnu::always_inline]] status_code integer(std::size_t at, std::int32_t* value, status_code failure)
    {
        return read_integer(take(at, read_kind::integer), false, value, failure);
    }
    status_code integer(std::int32_t* value, status_code failure) { return integer(unnamed, value, failure); }
    [[gnu::always_inline]] status_code long_integer(std::size_t at, std::int32_t* value, status_code failure)
    {
        return read_integer(take(at, read_kind::integer), true, value, failure);
    }
    status_code long_integer(std::int32_t* value, status_code failure) { return long_integer(unnamed, value, failure); }
    // In line wherever it is called: a process record's figures are read
    // by the million, and the call would cost as much as the read.
    [[gnu::always_inline]] status_code real(std::size_t at, float* value, status_code failure)
    {
        return read_real(take(at, read_kind::real), value, failure);
    }
    status_code real(float* value, status_code failure) { return real(unnamed, value, failure); }
    // A figure that may not be negative: NEGSTAT and 0.
    status_code counter(std::size_t at, float* value, bool is_float, status_code failure);
    status_code counter(float* value, bool is_float, status_code failure)
    {
        return counter(unnamed, value, is_float, failure);
    }

    status_code status() const { return status_; }
    void set_user_failure(status_code st) { user_failure_ = st; }
    [[gnu::always_inline]] status_code fail(status_code st)
    {
        if (status_ == SELECT_ER_NORMAL) {
            status_ = st;
            report_failure(st, record_);
        }
        return status_;
    }

private:
    // The index in the split of the field a read names (always the next
    // one); a read the list does not allow goes to the misread hook. The
    // check sits in line: a record's dozen reads each make it.
    [[gnu::always_inline]] std::size_t take(std::size_t at, read_kind read)
    {
        if (named_ && (at >= list_.size() || base_ + at != next_ || !fits(read, list_[at])))
            misread_at(misread_, list_, base_, next_, at, read);
        return next_++;
    }
    // Names what is wrong with a read that take refused.
    static void misread_at(select_misread_hook hook, accrec_fields list, std::size_t base, std::size_t next,
                           std::size_t at, read_kind read);
    // The record's failure, named with its date.
    static void report_failure(status_code st, const select_input_record& record);
    // The library reader's word for a text that cannot be read.
    static void report_string_error();
    // The field at index i, or null when it is unreadable.
    const select_record_field* field_at(std::size_t i) const
    {
        return i < record_.field_count ? &record_.fields[i] : nullptr;
    }
    // Where the library's reader takes the field at index i from.
    static const char* cursor(const select_input_record& record, std::size_t i);
    // A text read into a field of size bytes. With scratch (a field read
    // only up to its terminator) a text shorter than a block of 16 bytes is
    // copied as that block when the fields text holds it: one word's copy
    // in place of a copy measured out by the text's length.
    [[gnu::always_inline]] status_code text_at(std::size_t i, char* field, std::size_t size, status_code failure,
                                               bool scratch = false)
    {
        if (status_ != SELECT_ER_NORMAL) return status_;
        if (i >= record_.field_count || record_.fields[i].size + 1u > size) return text_refused(failure);
        const select_record_field& f = record_.fields[i];
        const char* const from = record_.fields_text + f.at;
        constexpr std::size_t block = 16;
        if (scratch && size >= block && f.size < block && f.at + block <= sizeof record_.fields_text)
            std::memcpy(field, from, block);
        else
            std::memcpy(field, from, f.size);
        field[f.size] = '\0';
        return SELECT_ER_NORMAL;
    }
    // A user name: an empty one is refused like an unreadable one.
    [[gnu::always_inline]] status_code user_at(std::size_t i, char* field, std::size_t size, bool scratch)
    {
        status_code st = text_at(i, field, size, user_failure_, scratch);
        if (st == SELECT_ER_NORMAL && field[0] == '\0') st = fail(user_failure_);
        return st;
    }
    // A field that cannot be read or does not fit: the library reader's
    // word, then the record's failure.
    [[gnu::always_inline]] status_code text_refused(status_code failure)
    {
        report_string_error();
        return fail(failure);
    }
    [[gnu::always_inline]] status_code skip_at(std::size_t i, status_code failure)
    {
        if (status_ != SELECT_ER_NORMAL) return status_;
        return field_at(i) ? SELECT_ER_NORMAL : text_refused(failure);
    }
    // A field of a plain number (velor_plain_integer within nine characters,
    // velor_plain_decimal) is read in line; any other, and every failure,
    // takes the general road: the number check, then the library reader.
    [[gnu::always_inline]] status_code read_integer(std::size_t i, bool long_form, std::int32_t* value,
                                                    status_code failure)
    {
        if (status_ != SELECT_ER_NORMAL) return status_;
        long long v = 0;
        // Nine characters at most: always within 32 bits.
        if (i < record_.field_count && record_.fields[i].size <= 9 && velor_plain_integer(field_text(i), &v)) {
            *value = static_cast<std::int32_t>(v);
            return SELECT_ER_NORMAL;
        }
        return general_integer(record_, i, long_form, value) ? SELECT_ER_NORMAL : fail(failure);
    }
    [[gnu::always_inline]] status_code read_real(std::size_t i, float* value, status_code failure)
    {
        if (status_ != SELECT_ER_NORMAL) return status_;
        double d = 0;
        // Fifteen digits at most: always a finite float.
        if (i < record_.field_count && plain_decimal(i, &d)) {
            *value = static_cast<float>(d);
            return SELECT_ER_NORMAL;
        }
        return general_real(record_, i, value) ? SELECT_ER_NORMAL : fail(failure);
    }
    // velor_plain_decimal of the field at index i: a text of eight bytes or
    // fewer, the fields text holding eight from its start, is read as one
    // word (the bytes after the text are ignored).
    [[gnu::always_inline]] bool plain_decimal(std::size_t i, double* d) const
    {
        const select_record_field& f = record_.fields[i];
        if (f.size <= 8 && f.at + 8u <= sizeof record_.fields_text) {
            std::uint64_t w = 0;
            std::memcpy(&w, record_.fields_text + f.at, sizeof w);
            return velor_plain_decimal_word(w, f.size, d);
        }
        return velor_plain_decimal(field_text(i), d);
    }
    // The general road of a number: the number check, then the library
    // reader (which prints its own word). False when the field does not read.
    static bool general_integer(const select_input_record& record, std::size_t i, bool long_form, std::int32_t* value);
    // The number check: a readable field of a three-digit length whose
    // text is no number (real: a decimal one).
    static bool not_a_number(const select_input_record& record, std::size_t i, bool real);
    static bool general_real(const select_input_record& record, std::size_t i, float* value);
    std::string_view field_text(std::size_t i) const { return field_text(record_, i); }
    static std::string_view field_text(const select_input_record& record, std::size_t i)
    {
        const select_record_field& f = record.fields[i];
        return std::string_view(record.fields_text + f.at, f.size);
    }

    const select_input_record& record_;
    accrec_fields list_;
    bool named_;            // made with a list: every read is checked against it
    std::size_t base_ = 0;  // where the current list begins in the split
    std::size_t next_ = 0;
    status_code status_;
    status_code user_failure_;
    select_misread_hook misread_ = nullptr;
};

// NEGSTAT for a negative figure, which then counts as 0.
void select_check_negative(float* value, const select_input_record& record);
void select_check_negative(std::int32_t* value, const select_input_record& record);

// Spreads the piece over the shifts and, with the capacity flag, over the
// capacity slots, and writes it; the lists are released afterwards. With
// check_shifts a failing shift spreading is returned; a failing capacity
// spreading always is, and then nothing is written.
status_code select_write_piece(select_input_record& record, select_run_context& run, select_proc_info_struct* piece,
                               bool check_shifts);

// Reports LPADD for a failed last-project addition.
status_code select_note_last_project(select_run_context& run, std::string_view user, std::string_view project,
                                     const char* stamp);

// The time flags' hours of a switched piece (window, su, connect, none).
void select_piece_hours(select_proc_info_struct* s);

// The package of an image (a process's command): looked up in the image
// map, which gains the image first when the run adds images. s takes the
// package's row and name, or row -1 without one. Only with proprietary
// software accounting on.
const im_node* select_note_package(select_run_context& run, select_proc_info_struct* s, const char* image);
// The same for an image given as a field's text (which holds no NUL): it is
// made a terminated text only when the package is looked up.
const im_node* select_note_package(select_run_context& run, select_proc_info_struct* s, std::string_view image);

// The empty-terminal rule of the switch and login handlers: NULUNKTRM
// (printed only with verbose).
status_code select_null_terminal(const select_input_record& record, const select_run_flags& flags);

// Writes the piece of a session before a project switch under its old
// project: spread, merged with what its processes gathered, written, and
// the lists released. A failing capacity spreading is returned.
status_code select_write_switched_piece(select_input_record& record, select_run_context& run,
                                        select_proc_info_struct* s);

// The end of an image's spread piece (image, NT image and rolled-up
// handlers): with a package, its usage is written at once; then the piece
// joins the session's image sums (and audit portions) and its lists are
// emptied. With keep_empty_project a session that had no project has none
// again after that write, so its own project is still chosen when the
// session ends.
void select_close_image_piece(select_input_record& record, select_run_context& run, select_proc_info_struct* s,
                              bool package, bool keep_empty_project);
// The piece's shift list (user_stats) merged into the session's image sums
// (select_add_shifts), and emptied.
void select_join_image_sums(select_proc_info_struct* s);
