/*
 * Makes the form and file collections at the first request for each, then hands out the same ones
 * until a release drops both.
 */
#include "component/upload_state.h"

namespace kelvo::component {

const std::shared_ptr<results::ClsForm>& UploadState::FormRef() {
  if (!form_) {
    form_ = std::make_shared<results::ClsForm>();
  }
  return form_;
}

const std::shared_ptr<results::ClsFile>& UploadState::FilesRef() {
  if (!files_) {
    files_ = std::make_shared<results::ClsFile>();
  }
  return files_;
}

void UploadState::ReleaseCollections() {
  files_.reset();
  form_.reset();
}

}  // namespace kelvo::component
