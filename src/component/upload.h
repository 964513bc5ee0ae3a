// Upload: the object a page creates to receive one browser upload. It holds the page's
// settings, the error record and the result collections, binds to the page's request in
// OnStartPage, and does its work in the Upload method. Reached late-bound by member name.
// Its file system comes from whoever makes it: a C++ host hands in its own, the class
// factory (the automation path) the process's default (fs::DefaultFileSystem).
// Thread rules: one object serves one page, on that page's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "component/finished_file.h"
#include "component/part_outcome.h"
#include "component/upload_state.h"
#include "platform/automation/dispatch.h"
#include "platform/filesystem/file_system.h"
#include "results/live_objects.h"

namespace kelvo::component {

class Upload : public Dispatch {
 public:
  // REQUIRES: `fs` is not null. Every file operation of the object goes through it.
  explicit Upload(std::shared_ptr<fs::FileSystem> fs);
  ~Upload() override;

  const InterfaceInfo& Interface() const override;
  static const InterfaceInfo& Info();

  // The bound page, for tests: empty outside OnStartPage ... OnEndPage.
  const DispatchRef& scripting_context() const { return context_; }
  const DispatchRef& host_request() const { return request_; }
  UploadState& state() { return state_; }

  // The C++ interface of the hosts that link the component, beside the automation one.
  // What the latest Upload call did with each part it reached, in the body's order
  // (part_outcome.h); empty before the first call.
  const std::vector<PartOutcome>& part_outcomes() const { return state_.outcomes; }
  // Stores one finished file as a file part of a body would be stored (finished_file.h),
  // with the object's settings; no page need be bound. Answers Upload's status for it: 1
  // when it is stored and listed, -4, -5, -6 or -11 for a refusal, -7 or -8 for a failure,
  // which the error record then holds. A failure rolls back as Upload does.
  // With `file.working_file` set, the bytes are that file's (made by ReserveFinishedFile and
  // filled by the host): it is renamed to the stored name, not copied, and the quota charged
  // once (its reservation counted it already); in BLOB mode its bytes go to the database
  // mapped, and in BLOB-only mode it is removed after. On a refusal or a failure it stays
  // where it was, whole, for the host to remove.
  std::int16_t StoreFinishedFile(const FinishedFile& file);
  // Reserves the place of a finished file still to come, `file.length` bytes (its data and
  // working_file are not read): the stages of a file part up to the quota (stored name,
  // extension filter, name rules, the quota left measured now), then a working file of the
  // whole length (names::NewResumableName) made in the upload directory while its lock is
  // held, so that the directory's measurement counts it and two reservations cannot both
  // take the last space. Answers 1 and leaves its full path in `working_file`, or the
  // refusal (-4 quota, -6 name or extension, -5 directory; `working_file` empty, nothing
  // made) or failure (-7, -8; the error record holds it) with the word in
  // part_outcomes().back(); a reserved file's outcome stays kNotReached. In BLOB-only mode
  // no quota applies, and the working file is still made in the upload directory.
  std::int16_t ReserveFinishedFile(const FinishedFile& file, Text& working_file);
  // The host's choices, made through C++ and never through the automation interface, so a
  // page cannot change them. What a file part does when its stored name is taken: replace
  // (the default, what pages expect), the next free name, or refuse the part.
  void SetConflictPolicy(storage::ConflictPolicy policy) { state_.conflict = policy; }

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  void OnStartPage(const Variant& context);
  void OnEndPage();
  Variant GetProperty(DispId id);
  void PutProperty(DispId id, const Variant& value);
  // A delete method, its failure kept in the error record.
  using DeleteMethod = std::int16_t (*)(fs::FileSystem&, const Text&, std::optional<Failure>&);
  std::int16_t Recorded(DeleteMethod method, const Text& path);

  UploadState state_;
  DispatchRef context_;
  DispatchRef request_;
  results::LiveObjectCounter counter_;
};

}  // namespace kelvo::component
