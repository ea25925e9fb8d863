// Outcome of an operation that may fail without ending the process itself.
// A failure carries the exit status the program ends with; its message has
// been logged (or printed) where the failure happened, so the caller only
// passes the status on. Only the programs' front ends end the process.
//
// Not modelled: the message or the place of a failure (a Status carries only
// the exit status), and chains of causes. A plain value, copied freely.
#pragma once

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status Failure(int exitStatus) { return Status(exitStatus); }

  bool ok() const { return !failed_; }
  // The status to end the program with; meaningful after a failure only.
  int exitStatus() const { return exitStatus_; }

 private:
  explicit Status(int exitStatus) : failed_(true), exitStatus_(exitStatus) {}
  bool failed_ = false;
  int exitStatus_ = 0;
};
