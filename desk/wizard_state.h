// What the task wizard's controls hold, read from them in one place
// (TTaskForm::State) so that the task command and the task row built after
// its reply see the same values. Texts are as the controls show them:
// nothing is trimmed or escaped here.
#pragma once

#include <string>
#include <vector>

namespace qv::desk {

struct WizardState {
  bool active = true;  // CheckBoxActive
  int action = 1;      // 1 RadioAction1 (network), 2 RadioAction2 (serial), 3 otherwise (computer)
  int period = 1;      // 1 RadioPeriodDay, 2 RadioPeriodWeek, 3 RadioPeriodMonth, 4 otherwise (date)
  int week_index = 0;  // item index of ComboBoxPeriodWeek (0 Sunday .. 6 Saturday)
  int month_index = 0; // item index of ComboBoxPeriodMonth (0 for the 1st .. 30 for the 31st)
  int date_year = 0;   // the date of DateTimePicker1
  int date_month = 0;
  int date_day = 0;
  int hour = 0;        // position of UpDownTimeHour
  int minute = 0;      // position of UpDownTimeMinute
  bool computer_restart = true;  // RadioComputerRestart checked
  std::string description;       // EditDescription

  std::string remote_model;      // ComboBoxRemote's text (empty with no item selected)
  std::string remote_address;    // EditRemoteAddress
  std::string remote_port;       // EditRemotePort
  std::string remote_user_name;  // EditRemoteUsername
  std::string remote_password;   // EditRemotePassword

  int local_com = 0;              // item index of ComboBoxLocalCOM (0 COM1 .. 3 COM4)
  std::string local_baud_rate;    // ComboBoxLocalBaudRate's text
  std::string local_byte_size;    // ComboBoxLocalByteSize's text
  int local_parity = 0;           // item index of ComboBoxLocalParity
  int local_stop_bits = 0;        // item index of ComboBoxLocalStopBits
  std::vector<std::string> local_commands;  // the lines of MemoLocalCommands, in order
};

}  // namespace qv::desk
