// A module with a dialog template of its own: template 500 lives only in this library's resources.
#include "platform/Resources.h"

namespace {

Platform::CDialogTemplateRegistration dialogTemplate{
    Platform::DialogTemplate{500,
                             "模块对话框",
                             120,
                             60,
                             "MS Shell Dlg",
                             8,
                             {
                                 {1, Platform::ControlKind::Button, "确定", {10, 40, 50, 54}},
                                 {2, Platform::ControlKind::Button, "取消", {60, 40, 100, 54}},
                                 {100, Platform::ControlKind::Edit, "模块", {10, 10, 100, 24}},
                             }}};

} // namespace

// Any address inside the module names it.
extern "C" const void* DialogModuleAnchor() {
    return &dialogTemplate;
}
