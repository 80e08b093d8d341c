// Gives a new control its object name, by which the language file's texts
// and the tests find it; returns the control, for use in initializer lists.
#pragma once

namespace qv::desk {

template <typename T>
T* Named(T* control, const char* name) {
  control->setObjectName(name);
  return control;
}

}  // namespace qv::desk
