// Interactive help from a program's help file in the help directory.
//
// The file holds header lines "LEVEL NAME" (1 for main topics, 2 for their
// subtopics, ...) each followed by the lines of its text; a line with only a
// number ends the text before it. The level-1 topic "HELP" is the
// introduction, shown by help without a topic and never listed.
#pragma once

#include <string>
#include <vector>
#include "velor/status.h"

// Shows topic (words such as "select /audit"), or, without one, the
// introduction followed by a " Topic? " prompt; a shown topic lists its
// subtopics and asks " Subtopic? ". Returns the open's status when the file
// cannot be opened (already printed), VELOR_ER_MEMALLOC when memory ran out,
// else VELOR_ER_NORMAL.
status_code velor_help(const char* help_file, const char* topic);

// The HELP verb's handler body: velor_help with the "topic" parameter when given.
status_code velor_help_verb(const char* help_file);

// True when a program's first argument asks for its help: "--help" or "-h"
// (what an operator tries first on any UNIX tool).
bool velor_help_option(int argc, const char* const* argv);

// The answer of an interactive program to "--help": establishes the
// installation environment (for the help directory), prints the
// introduction of help_file and the names of its topics on standard output,
// asks nothing and opens nothing but the help file. program names the
// program in the closing hint ("A_tally HELP topic ..."). VELOR_ER_NORMAL,
// or the failure of the environment or of the open (printed).
status_code velor_help_summary(const char* help_file, const char* program);

// The answer of a program without a command language to "--help": its
// usage text on standard output. success_status, or 2 when standard output
// could not take it.
int velor_help_usage(const char* usage, int success_status);

// One header line of a help file as the help reader takes it: its level and
// its name (empty for a line with only a number).
struct help_topic {
    int level = 0;
    std::string name;
};

// Reads help_file of the help directory as velor_help does and gives its
// header lines in file order. Returns the open's status when the file cannot
// be opened (already printed), VELOR_ER_MEMALLOC, else VELOR_ER_NORMAL.
status_code velor_help_read_topics(const char* help_file, std::vector<help_topic>* topics);
