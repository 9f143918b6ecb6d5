// Interactive help: topics and subtopics of a program's help file.
//
// A help file is read line by line. A line that begins with a digit is a
// header "LEVEL NAME" (or, with only a number, the end of the topic before
// it); every other line is text of the topic whose header precedes it. A
// topic of level N+1 belongs to the nearest header of level N before it.

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/help.h"
#include "velor/io.h"
#include "velor/spawn.h"

namespace {

constexpr std::size_t help_line_max = 255;
constexpr std::size_t help_slots = 33;  // the last slot always stays empty
constexpr int help_levels = static_cast<int>(help_slots) - 1;

struct help_line {
    bool header = false;
    int level = 0;
    std::string name;  // empty for a header line with only a number
    std::string text;
};

struct help_state {
    std::vector<help_line> lines;
    std::array<std::string, help_slots> words;  // the typed topic words, one per level
    std::array<std::string, help_slots> names;  // the header names shown, one per level
};

help_state* state = nullptr;

help_line classify(const std::string& text)
{
    help_line line;
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        line.header = true;
        errno = 0;
        char* end = nullptr;
        long level = std::strtol(text.c_str(), &end, 10);
        if (errno == ERANGE || level > INT_MAX) level = INT_MAX;
        line.level = static_cast<int>(level);
        const char* p = end;
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* w = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        line.name.assign(w, static_cast<std::size_t>(p - w));
    } else {
        line.text = text;
    }
    return line;
}

// Reads the whole file and closes it before anything is shown, so no prompt
// holds it open; a line longer than a help line keeps its first 255 characters.
status_code load(const char* help_file, std::vector<help_line>& lines)
{
    velor_io::unique_file fp;
    const status_code opened = velor_open_fp(fp.put(), O_RDONLY, 0, "r", help_file, VELOR_FP_HELP);
    if (opened != VELOR_ER_NORMAL) return opened;
    std::string text;
    while (velor_io::got_line(velor_io::read_line(fp.get(), &text, help_line_max))) lines.push_back(classify(text));
    return VELOR_ER_NORMAL;
}

bool begins_case_blind(const std::string& name, const std::string& word)
{
    if (word.size() > name.size()) return false;
    return velor_strncmp_case_blind(name.c_str(), word.c_str(), static_cast<std::int32_t>(word.size())) == 0;
}

// Clears a terminal before a topic; output that is not a terminal (a file,
// a pipe) gets no control sequence.
void clear_screen()
{
    if (isatty(STDOUT_FILENO) == 0) return;
    int status = 0;
    (void)velor_spawn_wait({"clear"}, {}, &status);  // a screen left as it is harms nothing
}

// Splits text into topic words stored from level on. A word runs to the next
// blank, tab or "/"; one that begins with "/" keeps it. False when the words
// do not fit the slots.
bool velor_help_build_topic_list(int level, std::string_view text)
{
    std::size_t i = 0;
    int slot = level;
    bool fits = true;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        const std::size_t start = i;
        if (text[i] == '/') ++i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '/') ++i;
        if (slot >= help_levels) {
            fits = false;
            break;
        }
        state->words[static_cast<std::size_t>(slot++)] = std::string(text.substr(start, i - start));
    }
    for (std::size_t s = static_cast<std::size_t>(slot); s < help_slots; ++s) state->words[s].clear();
    return fits;
}

void velor_help_remove_topics(int level)
{
    for (std::size_t s = static_cast<std::size_t>(level); s < help_slots; ++s) state->words[s].clear();
}

void velor_help_add_help_name(int level, const std::string& name)
{
    state->names[static_cast<std::size_t>(level)] = name;
    for (std::size_t s = static_cast<std::size_t>(level) + 1; s < help_slots; ++s) state->names[s].clear();
}

void report_not_found()
{
    for (const std::string& w : state->words) {
        if (w.empty()) break;
        std::fprintf(stderr, "%s ", w.c_str());
    }
    std::fputs("- topic not found\n", stderr);
}

status_code velor_help_additional_topics(int level, std::size_t from);

// Shows the topic named by the words from level on, scanning from line from.
status_code velor_help_display_help(int level, std::size_t from)
{
    const std::vector<help_line>& lines = state->lines;
    const std::string& word = state->words[static_cast<std::size_t>(level)];
    for (;;) {
        int matched = 0;
        bool cleared = false;
        std::size_t topic_end = from;
        for (std::size_t i = from; i < lines.size(); ++i) {
            const help_line& h = lines[i];
            if (!h.header || h.level > level + 1) continue;
            if (h.level < level + 1) break;
            if (h.name.empty() || !begins_case_blind(h.name, word)) continue;
            ++matched;
            velor_help_add_help_name(level, h.name);
            if (level + 1 < help_levels && !state->words[static_cast<std::size_t>(level) + 1].empty())
                return velor_help_display_help(level + 1, i + 1);
            if (!cleared) {
                clear_screen();
                cleared = true;
            }
            for (int k = 0; k <= level; ++k)
                std::printf("\n%*s%s\n", 2 * k, "", state->names[static_cast<std::size_t>(k)].c_str());
            std::size_t j = i + 1;
            for (; j < lines.size() && !lines[j].header; ++j)
                std::printf("%*s%s\n", 2 * (level + 1), "", lines[j].text.c_str());
            topic_end = j;
            i = j - 1;
        }
        if (matched == 0) {
            report_not_found();
            return VELOR_ER_NORMAL;
        }
        if (matched > 1) return VELOR_ER_NORMAL;
        if (level + 1 >= help_levels) return VELOR_ER_NORMAL;
        const status_code st = velor_help_additional_topics(level + 1, topic_end);
        if (st != VELOR_ER_REDISPLAY) return st;
    }
}

void velor_help_add_to_list(std::vector<std::string>& list, const std::string& name) { list.push_back(name); }

void velor_help_delete_list(std::vector<std::string>& list) { list.clear(); }

void print_topic_names(int level, const std::vector<std::string>& names)
{
    const int indent = 2 * (level + 1);
    std::printf("\n%*s\n  Additional information available:\n\n  ", indent, "");
    int column = 0;
    bool first = true;
    bool last_slash = false;
    for (const std::string& name : names) {
        const bool slash = !name.empty() && name[0] == '/';
        const int len = static_cast<int>(name.size());
        if (first || slash != last_slash || column + 4 + len > 80) {
            std::printf("\n%*s%s", indent, "", name.c_str());
            column = 1 + indent + len;
        } else {
            std::printf("    %s", name.c_str());
            column += 4 + len;
        }
        first = false;
        last_slash = slash;
    }
    std::fputs("\n\n ", stdout);
}

// Lists the subtopics (headers of level + 1 from line from on) and asks for one.
status_code velor_help_additional_topics(int level, std::size_t from)
{
    const std::vector<help_line>& lines = state->lines;
    std::vector<std::string> names;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const help_line& h = lines[i];
        if (!h.header) continue;
        if (h.level < level + 1) break;
        if (h.level == level + 1 && !h.name.empty() && velor_strcmp_case_blind(h.name.c_str(), "HELP") != 0)
            velor_help_add_to_list(names, h.name);
    }
    if (names.empty()) return VELOR_ER_NORMAL;
    print_topic_names(level, names);
    velor_help_delete_list(names);

    char answer[help_line_max + 1];
    for (;;) {
        for (int k = 0; k < level; ++k) std::printf("%s ", state->names[static_cast<std::size_t>(k)].c_str());
        const status_code st = velor_get_input(level == 0 ? " Topic? " : " Subtopic? ", answer, sizeof answer, 0);
        if (st == VELOR_ER_NORMAL && (answer[0] == ' ' || answer[0] == '\t')) return VELOR_ER_NOINPUT;
        if (st != VELOR_ER_NORMAL) return st;
        if (std::strcmp(answer, "?") == 0) return VELOR_ER_REDISPLAY;
        if (velor_help_build_topic_list(level, answer))
            velor_help_display_help(level, from);
        else
            report_not_found();
        velor_help_remove_topics(level);
    }
}

}  // namespace

status_code velor_help_read_topics(const char* help_file, std::vector<help_topic>* topics)
{
    try {
        std::vector<help_line> lines;
        const status_code opened = load(help_file, lines);
        if (opened != VELOR_ER_NORMAL) return opened;
        topics->clear();
        for (const help_line& line : lines)
            if (line.header) topics->push_back(help_topic{line.level, line.name});
        return VELOR_ER_NORMAL;
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

status_code velor_help(const char* help_file, const char* topic)
{
    try {
        help_state local;
        const status_code opened = load(help_file, local.lines);
        if (opened != VELOR_ER_NORMAL) return opened;
        state = &local;
        struct unset {
            ~unset() { state = nullptr; }
        } unset_state;

        const bool has_topic = topic && std::string_view(topic).find_first_not_of(" \t") != std::string_view::npos;
        if (has_topic) {
            if (velor_help_build_topic_list(0, topic))
                velor_help_display_help(0, 0);
            else
                report_not_found();
        } else {
            for (;;) {
                velor_help_build_topic_list(0, "HELP");
                velor_help_display_help(0, 0);
                const status_code st = velor_help_additional_topics(0, 0);
                velor_help_remove_topics(0);
                if (st != VELOR_ER_REDISPLAY) break;
            }
        }
        velor_help_remove_topics(0);
        return VELOR_ER_NORMAL;
    } catch (const std::bad_alloc&) {
        std::fputs("Help: Error in allocating memory\n", stdout);
        std::fflush(stdout);
        return VELOR_ER_MEMALLOC;
    }
}

bool velor_help_option(int argc, const char* const* argv)
{
    if (argc < 2 || !argv || !argv[1]) return false;
    const std::string_view first = argv[1];
    return first == "--help" || first == "-h";
}

int velor_help_usage(const char* usage, int success_status)
{
    if (std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0) return 2;
    return success_status;
}

status_code velor_help_summary(const char* help_file, const char* program)
{
    const status_code env = morvg_estab_env(0);
    if (env != MORVG_ER_NORMAL) return env;
    try {
        std::vector<help_line> lines;
        const status_code opened = load(help_file, lines);
        if (opened != VELOR_ER_NORMAL) return opened;
        // The introduction is the level-1 topic HELP, as HELP without a
        // topic shows it; the prompt that follows there is left out.
        std::vector<std::string> names;
        bool in_intro = false;
        for (const help_line& line : lines) {
            if (line.header) {
                in_intro = line.level == 1 && velor_strcmp_case_blind(line.name.c_str(), "HELP") == 0;
                if (line.level == 1 && !line.name.empty() && !in_intro) names.push_back(line.name);
            } else if (in_intro) {
                std::printf("%s\n", line.text.c_str());
            }
        }
        if (!names.empty()) {
            print_topic_names(0, names);
            std::printf("%s HELP topic shows one of them.\n", program);
        }
        if (std::fflush(stdout) != 0) {
            return velor_report_syserr(VELOR_ER_WRITEERR, "standard output");
        }
        return VELOR_ER_NORMAL;
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

status_code velor_help_verb(const char* help_file)
{
    char* topic = nullptr;
    std::int32_t length = 0;
    if (velor_get_value("topic", &topic, &length) == VELOR_ER_PRESENT) return velor_help(help_file, topic);
    return velor_help(help_file, nullptr);
}
