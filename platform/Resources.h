// Resources of the binaries of the process: dialog templates, icons and strings held per module,
// and the current resource handle that selects whose resources the next dialog, icon or string
// comes from (the host's by default).
#pragma once

#include "platform/Canvas.h"
#include "platform/UiTypes.h"

#include <string>
#include <vector>

namespace Platform {

// A loaded binary (the main program or a shared library) as a holder of resources.
struct ResourceModuleTag;
using HINSTANCE = ResourceModuleTag*;

// The binary that holds `address` (code or static data); null when no binary holds it.
HINSTANCE ModuleHandleOf(const void* address);
HINSTANCE MainProgramHandle();
// Full path of the binary's file; empty when it cannot be had.
std::string GetModuleFileName(HINSTANCE module);

HINSTANCE GetResourceHandle();
// Returns the previous handle; null restores the main program's.
HINSTANCE SetResourceHandle(HINSTANCE module);

enum class ControlKind { Button, CheckBox, Edit, ComboBox, Slider, Progress, DatePicker, Static, GroupBox };

// Control styles, by kind.
enum ControlStyle : unsigned {
    BS_DEFPUSHBUTTON = 0x1, // button: the dialog's default button
    ES_MULTILINE = 0x4,     // edit
    ES_READONLY = 0x800,    // edit
    CS_VSCROLL = 0x200000,  // edit: vertical scroll bar
    PBS_VERTICAL = 0x4,     // progress bar
    DTS_RIGHTALIGN = 0x20,  // date picker
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string caption;
    Rect rect; // dialog units
    bool visible = true;
    bool enabled = true;
    unsigned style = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0; // dialog units
    int height = 0;
    std::string fontName = "MS Shell Dlg";
    int fontPoints = 8;
    std::vector<ControlTemplate> controls;
};

// An icon: the same picture at several sizes (16 x 16, 32 x 32, ...).
struct IconResource {
    int id = 0;
    std::vector<RgbaImage> images;
};
using HICON = const IconResource*;

// Adding a resource under an id the module holds already replaces it.
void AddDialogTemplate(HINSTANCE module, DialogTemplate dialog);
void AddIcon(HINSTANCE module, IconResource icon);
void AddString(HINSTANCE module, int id, std::string text);

const DialogTemplate* FindDialogTemplate(HINSTANCE module, int id);
// The ids of the dialog templates the module holds, in ascending order.
std::vector<int> DialogTemplateIds(HINSTANCE module);
HICON FindIcon(HINSTANCE module, int id);

// From the current resources: null or false when they do not hold the id.
HICON LoadIcon(int id);
bool LoadResourceString(int id, std::string& text);

// Adds the template to the resources of the binary that holds this object: a static object of a
// module puts its templates into that module's resources when the module loads.
class CDialogTemplateRegistration {
public:
    explicit CDialogTemplateRegistration(DialogTemplate dialog);
};

} // namespace Platform
