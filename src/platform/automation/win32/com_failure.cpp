/*
 * Carries failures across the platform boundary in both directions. Going out, ReportFailure fills
 * an EXCEPINFO whose scode comes from StatusOfNumber; coming in, FailureOf turns a status and its
 * report back into a Failure by way of NumberOfStatus. The two number functions must stay in step,
 * or a runtime error changes its number on the round trip.
 */
#include "platform/automation/win32/com_failure.h"

#include "platform/automation/win32/com_text.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

namespace {

// The script runtimes' facility: a status 0x800Annnn reads as error nnnn.
constexpr unsigned kScriptFacility = 0xA;

}  // namespace

HRESULT StatusOfNumber(std::int32_t number) {
  // 438 is 0x1B6 and goes out as 0x800A01B6. Zero and negative numbers keep their bits unchanged.
  if (number > 0 && number < 0x10000) {
    return static_cast<HRESULT>(MAKE_HRESULT(SEVERITY_ERROR, kScriptFacility, number));
  }
  return static_cast<HRESULT>(number);
}

std::int32_t NumberOfStatus(HRESULT status) {
  // The low 16 bits are the number, so 0x800A01B6 reads as 438.
  if (HRESULT_FACILITY(status) == kScriptFacility && FAILED(status)) {
    return HRESULT_CODE(status);
  }
  switch (status) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
    case E_NOTIMPL:
    case E_NOINTERFACE:
      return err::kNotSupported;
    case DISP_E_BADPARAMCOUNT:
      return err::kWrongArguments;
    case DISP_E_PARAMNOTOPTIONAL:
      return err::kArgumentNotOptional;
    case DISP_E_TYPEMISMATCH:
      return err::kTypeMismatch;
    case DISP_E_OVERFLOW:
      return err::kOverflow;
    case DISP_E_BADINDEX:
      return err::kSubscriptOutOfRange;
    case E_OUTOFMEMORY:
      return err::kOutOfMemory;
    case E_INVALIDARG:
      return err::kInvalidArgument;
    default:
      return static_cast<std::int32_t>(status);
  }
}

HRESULT ReportFailure(const Failure& failure, EXCEPINFO* info) {
  if (info) {
    *info = EXCEPINFO{};
    try {
      info->bstrSource = TextToBstr(failure.source());
      info->bstrDescription = TextToBstr(failure.description());
    } catch (const Failure&) {
      // Without memory for the texts the number still goes back.
    }
    info->scode = StatusOfNumber(failure.number());
  }
  return DISP_E_EXCEPTION;
}

Failure FailureOf(HRESULT status, EXCEPINFO* info) {
  if (status == DISP_E_EXCEPTION && info) {
    // A callee may put off filling the report until it is wanted, so this runs before the fields
    // are read.
    if (info->pfnDeferredFillIn) {
      info->pfnDeferredFillIn(info);
    }
    std::int32_t number = info->wCode != 0 ? info->wCode : NumberOfStatus(info->scode);
    Text source = BstrToText(info->bstrSource);
    Text description = BstrToText(info->bstrDescription);
    // The caller of Invoke owns these strings; they are freed once copied, and the report is then
    // cleared so that it keeps no dangling pointers.
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO{};
    if (description.empty()) {
      description = RuntimeDescription(number);
    }
    return Failure(number, std::move(source), std::move(description));
  }
  std::int32_t number = NumberOfStatus(status);
  return Failure(number, kRuntimeSource, RuntimeDescription(number));
}

}  // namespace kelvo::com
