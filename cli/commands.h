// The command line's commands, one table: each row's usage lines, its own
// notes for the help, and the function that runs it.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "imaging/picture.h"

namespace cli {

// What every command is given besides its arguments.
struct CommandContext {
  imaging::MetafileRenderer draw;
  std::string decimal_separator;
};

struct Command {
  const char* name;
  // Its arguments and what it does, a line each way of calling it.
  std::vector<std::pair<const char*, const char*>> forms;
  // Its part of the help below the list of commands; empty when none.
  std::string (*notes)();
  // Runs it; returns the exit code. Throws UsageError, WrongValue, Refused or
  // the operation's errors.
  int (*run)(Arguments& args, const CommandContext& context);
};

const std::vector<Command>& Commands();

// The command of that name, or null.
const Command* CommandNamed(const std::string& name);

}  // namespace cli
