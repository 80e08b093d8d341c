// The task commands of the desktop program as text, and the wizard values
// that a new task starts from or that a task row gives back. Nothing here
// needs a window: the wizard turns its controls into a WizardState and back
// (TTaskForm), the main window sends what these functions build.
//
// Every function depends on its arguments only.
#pragma once

#include <string>
#include <vector>

#include "desk/wizard_state.h"

namespace qv::desk {

// The task line's fields that the wizard's values give, the same for the
// commands and for the row that the service's reply adds or changes.
// The action: 1 network, 2 serial, anything else 3 (computer).
int TaskAction(const WizardState& state);
// The period (1 day, 2 week, 3 month, anything else 4 date) with its year,
// month and day: 0 where the period does not use them; the weekday (0 =
// Sunday) for a week, the day of the month for a month, the picker's date
// for a date.
struct TaskSchedule {
  int period = 4;
  int year = 0;
  int month = 0;
  int day = 0;
};
TaskSchedule TaskScheduleOf(const WizardState& state);
// A network task's parameters: the model as shown, then the address, port,
// user name and password trimmed; each escaped, joined by commas.
std::string NetworkParams(const WizardState& state);
// The first five parameters of a serial task: the port index, the baud rate
// and byte size as shown (escaped), the parity and stop-bits indexes.
std::string SerialPortParams(const WizardState& state);

// The fields of a task line built from the wizard's values, each preceded by
// a comma: active, action, period, year, month, day, hour, minute, computer
// restart, the trimmed description (escaped), then the action's parameters:
//   network: model (as shown), address, port, user name, password (trimmed);
//   serial:  port index, baud rate, byte size (as shown), parity and stop-bits
//            indexes, then the command lines, each trimmed, trailing empty
//            ones dropped (empty lines between others stay);
//   computer: one empty field, so the text ends with a comma.
// Texts are escaped; numbers are plain decimal.
std::string TaskFields(const WizardState& state);

// "AddTask" followed by the task fields.
std::string AddTaskCommand(const WizardState& state);
// "ModifyTask," the task's index, then the task fields.
std::string ModifyTaskCommand(int index, const WizardState& state);
// "DeleteTask,", "EnableTask," and "DisableTask," followed by the index.
std::string DeleteTaskCommand(int index);
std::string EnableTaskCommand(int index);
std::string DisableTaskCommand(int index);

// The serial command lines that a task carries: each line trimmed, then the
// empty lines at the end dropped.
std::vector<std::string> CommandLines(const std::vector<std::string>& memo_lines);

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The wizard's values for a new task: network restart, port 80, COM1 at
// 9600 baud, 8 data bits, no parity, one stop bit, the commands "reboot" and
// "y", restart the computer, every day on Sunday / the 1st / `today`, at
// 00:00, active, no description. The model is the first of the list (the
// wizard chooses it; remote_model stays empty).
WizardState NewTaskState(CalendarDate today);

// The wizard's values for the task of a task row: `image` is the row's
// picture (0 active), `sub_items` its thirteen sub-items (fewer read as
// empty). Values the row's action or period does not use take the new
// task's values. Numbers that are not decimal take their defaults; an item
// number that names no item of its list (port, parity, stop bits, weekday,
// day of the month), an hour or minute out of range and a date that does not
// exist fall back to the first item, the nearest bound and `today`.
// remote_model, local_baud_rate and local_byte_size are the row's texts: the
// wizard shows the item of that text, or its first item when none matches
// (the model list shows none then, and keeps the row's model). A serial
// row's command lines are all its fields from the sixth on, the empty ones
// at the end left out.
WizardState TaskRowState(int image, const std::vector<std::string>& sub_items, CalendarDate today);

}  // namespace qv::desk
