/*
 * Gives controls and menu items the program's own names and descriptions for screen readers, in
 * two separate ways. For a control, SetAccessibleText hangs the texts on the window as a property
 * and subclasses it; the subclass then answers WM_GETOBJECT with a Texts object, which wraps the
 * system's accessible object. The property owns its texts until WM_NCDESTROY, while each Texts
 * object has copies, so it can outlive a change of the texts or the window itself. A menu item's
 * name goes to the system's annotation store instead, which is opened afresh for each call.
 */
#include "dialogs/win32/accessible.h"

#include <commctrl.h>
#include <oleacc.h>

#include <string>

#include "platform/win_text.h"

namespace zav::win32 {
namespace {

// The system's object of a control, with our name and description in place
// of its own. Everything else goes to the system's object; so does the way
// to the control's window (through its parent, the system's object of the
// window).
// COM objects go by Release, never by a delete through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Texts final : public IAccessible {
 public:
  // Takes over the caller's reference to system without an AddRef of its own; the last Release
  // gives it up. The texts are copied, as a client may hold the object longer than the control
  // keeps them.
  Texts(IAccessible* system, const std::wstring& name, const std::wstring& description)
      : system_(system), name_(name), description_(description) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // These three form one inheritance chain, so a single pointer serves them all. Other
    // interfaces are refused rather than asked of the system's object, which would hand out a
    // pointer to itself and so break COM's rule that all interfaces of an object share one
    // identity.
    if (iid != __uuidof(IUnknown) && iid != __uuidof(IDispatch) && iid != __uuidof(IAccessible)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IAccessible*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result of the decrement is used from here on, not the field: another thread may change
    // the count meanwhile, and after the delete the field is gone.
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) {
      system_->Release();
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return system_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return system_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return system_->GetIDsOfNames(iid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument) override {
    return system_->Invoke(id, iid, locale, flags, parameters, result, exception, argument);
  }

  // IAccessible: ours, for the control itself.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    // Parts inside the control, asked for by another child id, keep the system's names. An empty
    // text falls through as well, so a control given only a description still has its system name.
    if (IsSelf(child) && !name_.empty()) return Text(name_, name);
    return system_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (IsSelf(child) && !description_.empty()) return Text(description_, description);
    return system_->get_accDescription(child, description);
  }

  // IAccessible: the system's.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return system_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    return system_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return system_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return system_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return system_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return system_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return system_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return system_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return system_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return system_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return system_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return system_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return system_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    return system_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return system_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
    return system_->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return system_->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return system_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return system_->put_accValue(child, value);
  }

 private:
  // Private, so that the object can live only on the heap and end only through Release.
  ~Texts() = default;

  // CHILDID_SELF is 0, and lVal has a meaning only in a VARIANT that holds a VT_I4, so the type is
  // checked first.
  static bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
  }
  // The string made here belongs to the caller, who frees it with SysFreeString.
  static HRESULT Text(const std::wstring& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // The first reference is the creator's, who must release it even after passing the object on.
  LONG references_ = 1;
  IAccessible* system_;
  std::wstring name_, description_;
};
#pragma GCC diagnostic pop

// The system's store of annotations and the property of a name, spelled
// out here since mingw-w64's oleacc library lacks them.
constexpr CLSID kAccPropServices{
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kIAccPropServices{
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr MSAAPROPID kNameProperty{
    0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};

// Calls `use` with the system's store; nothing where it has none.
template <typename Use>
void WithAnnotations(Use use) {
  IAccPropServices* services = nullptr;
  // Fails also on a thread where COM is not initialized; the annotation is then skipped without a
  // word to the caller.
  if (FAILED(::CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIAccPropServices,
                                reinterpret_cast<void**>(&services)))) {
    return;
  }
  // The store is lent for this call only. The callback must not keep the reference, since the
  // pointer is released right after.
  use(*services);
  services->Release();
}

// Allocated by SetAccessibleText and owned by the window property from then on.
struct ControlTexts {
  std::wstring name, description;
};

// The control's texts, as a property of its window.
constexpr wchar_t kTexts[] = L"ZAV.AccessibleText";
// Windows tells subclasses apart by procedure and id together, so the removal must name the same
// pair as the installation.
constexpr UINT_PTR kSubclassId = 1;

LRESULT CALLBACK AnswerScreenReaders(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR /*id*/, DWORD_PTR /*data*/) {
  auto* texts = static_cast<ControlTexts*>(::GetPropW(control, kTexts));
  // Requests for other objects, such as the window's frame, go on to the default procedure. Both
  // sides are cut to 32 bits because OBJID_CLIENT is negative (0xFFFFFFFC) and a 64-bit lParam may
  // carry it with or without sign extension.
  if (message == WM_GETOBJECT && texts != nullptr &&
      static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT)) {
    IAccessible* system = nullptr;
    if (SUCCEEDED(::CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                              reinterpret_cast<void**>(&system)))) {
      auto* ours = new Texts(system, texts->name, texts->description);
      // LresultFromObject takes a reference of its own, so ours can be released at once. Its
      // result must be returned as it is: passing the message on would answer with the system's
      // object instead. If the system's object cannot be made, the message does take that default
      // way.
      const LRESULT result = ::LresultFromObject(__uuidof(IAccessible), wParam, ours);
      ours->Release();
      return result;
    }
  }
  // The last message a window gets. The property goes before the texts are freed, so that it never
  // points to deleted memory, and the message still travels on to the procedures below.
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(control, &AnswerScreenReaders, kSubclassId);
    ::RemovePropW(control, kTexts);
    delete texts;
  }
  return ::DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void SetAccessibleText(HWND control, std::string_view name, std::string_view description) {
  // A control that already has texts is subclassed too, so replacing them in place is enough.
  // Objects handed out earlier keep the old texts.
  if (auto* texts = static_cast<ControlTexts*>(::GetPropW(control, kTexts))) {
    *texts = {platform::Widen(name), platform::Widen(description)};
    return;
  }
  auto* texts = new ControlTexts{platform::Widen(name), platform::Widen(description)};
  // The property comes first, since the subclass finds and frees the texts through it. If either
  // step fails, both are undone and the control keeps the system's texts.
  if (!::SetPropW(control, kTexts, texts) ||
      !::SetWindowSubclass(control, &AnswerScreenReaders, kSubclassId, 0)) {
    ::RemovePropW(control, kTexts);
    delete texts;
  }
}

void SetAccessibleName(HMENU menu, UINT id, std::string_view name) {
  const std::wstring wide = platform::Widen(name);
  // The callback runs before WithAnnotations returns, so capturing wide by reference is enough.
  WithAnnotations([&](IAccPropServices& services) {
    services.SetHmenuPropStr(menu, id, kNameProperty, wide.c_str());
  });
}

// Clears the name alone, as the list of properties has one entry; other annotations of the item
// stay. Call it before the menu is destroyed, because Windows may use the handle's value again for
// another menu.
void ForgetAccessibleName(HMENU menu, UINT id) {
  WithAnnotations(
      [&](IAccPropServices& services) { services.ClearHmenuProps(menu, id, &kNameProperty, 1); });
}

}  // namespace zav::win32
