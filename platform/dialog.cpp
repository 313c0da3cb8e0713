// Modal dialogs and the start-up box over SDL windows, drawn with Dear ImGui.
#include "platform/dialog.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sdlstate.h"

#ifdef QB_HAVE_IMGUI
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#endif

namespace {

// Model positions and sizes are in dialog units, and each unit is this many pixels; a model 200
// units wide opens a window 400 pixels wide.
constexpr int pixelsPerUnitX = 2;
constexpr int pixelsPerUnitY = 2;
constexpr int iconSize = 32;

// The loading box's window and renderer live here from PlatformShowLoadingBox until
// PlatformCloseLoadingBox; a non-null loadingWindow means the box is open and keeps a second one
// from opening. iconPixels is filled once and reused by every icon surface.
struct DialogWindows {
    SDL_Window* loadingWindow;
    SDL_Renderer* loadingRenderer;
    uint32_t iconPixels[iconSize * iconSize];
    int iconMade;
};
DialogWindows dialogs;

// The program's icon: a drop of water over a green hill, drawn procedurally.
SDL_Surface* MakeIcon()
{
    // The pixels are computed only on the first call. The surface made below points at this array
    // without copying it, so the array must stay unchanged while any icon surface is alive.
    if (!dialogs.iconMade) {
        for (int y = 0; y < iconSize; y++)
            for (int x = 0; x < iconSize; x++) {
                // Each pixel is sampled at its centre in 0..1 coordinates, y growing downward;
                // pixel 0 gives 0.5 / 32, about 0.016.
                const float fx = (x + 0.5f) / iconSize, fy = (y + 0.5f) / iconSize;
                uint32_t c = 0x00000000;                               // transparent
                // The hill's upper boundary is a parabola: 0.78 at the centre column, where (fx -
                // 0.5)² x 4 is 0, and 0.86 at the side edges, where that term is 1. Pixels below
                // it are meadow.
                const float hill = 0.78f + 0.08f * (fx - 0.5f) * (fx - 0.5f) * 4;
                if (fy > hill) c = 0xFF3C8C46;                         // meadow
                // Drop: a circle below a point.
                const float dx = fx - 0.5f, dy = fy - 0.55f;
                const float r = 0.24f;
                // The drop's body is a circle of radius 0.24 centred at (0.5, 0.55).
                const bool body = dx * dx + dy * dy < r * r;
                // The tip is a wedge from a point at fy 0.12 that widens downward. At fy 0.55 its
                // half-width is 0.43 x 0.55, about 0.24, so it meets the circle at its widest.
                const bool tip = fy >= 0.12f && fy <= 0.55f && std::abs(dx) < (fy - 0.12f) * 0.55f;
                if (body || tip) {
                    // Shade falls toward the lower right: it stays 220 wherever dx + dy ≤ -0.2,
                    // and at dx = dy = 0.1 it is 220 - 120 x 0.4 = 172. At 220 the channels come
                    // out as red 130, green 200, blue 255.
                    const int shade = (int)(220 - 120 * std::max(0.0f, dx + dy + 0.2f));
                    c = 0xFF000000u | (uint32_t)(std::clamp(shade - 90, 0, 255) << 16) |
                        (uint32_t)(std::clamp(shade - 20, 0, 255) << 8) | (uint32_t)std::clamp(shade + 35, 0, 255);
                }
                dialogs.iconPixels[y * iconSize + x] = c;
            }
        dialogs.iconMade = 1;
    }
    // The pitch is 32 pixels x 4 bytes, matching the ARGB8888 layout of iconPixels.
    return SDL_CreateRGBSurfaceWithFormatFrom(dialogs.iconPixels, iconSize, iconSize, 32, iconSize * 4,
                                              SDL_PIXELFORMAT_ARGB8888);
}

// The surface is freed as soon as it has been set on the window; the pixel array itself stays in
// dialogs. A null window or a failed surface leaves the window without an icon.
void SetIcon(SDL_Window* window)
{
    if (!window) return;
    SDL_Surface* icon = MakeIcon();
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

SDL_Renderer* MakeRenderer(SDL_Window* window)
{
    // This tries an accelerated renderer with vsync first and falls back to software. Null comes
    // back only when both fail, and the callers then give up on the window.
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

#ifdef QB_HAVE_IMGUI
struct ImGuiWindow {
    ImGuiContext* context;
};

// Each window gets a fresh ImGui context, made current here, with the ini and log files turned off
// so no settings are written. It must be paired with EndImGui on the same context before the
// renderer and window are destroyed.
ImGuiContext* BeginImGui(SDL_Window* window, SDL_Renderer* renderer)
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    (void)previous;
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.FrameBorderSize = 1;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    return context;
}

void EndImGui(ImGuiContext* context)
{
    // The context is made current first, because the backend shutdowns and DestroyContext act on
    // the current context.
    ImGui::SetCurrentContext(context);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
}

// This opens a borderless, fixed ImGui window over the whole display, so control positions count
// from the SDL window's top-left corner. The caller must close it with ImGui::End.
void FullWindow(const char* name)
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
}

#endif

// Returns the first control of the given kind, or null. Callers pass the result straight to
// Activate, which ignores null.
DialogControl* FindKind(DialogModel* model, int kind)
{
    for (int i = 0; i < model->controlCount; i++)
        if (model->controls[i].kind == kind) return &model->controls[i];
    return nullptr;
}

// Applies a control's automatic behaviour, then tells the owner.
void Activate(DialogModel* model, DialogControl* control, DialogCommandProc command)
{
    // A missing or disabled control does nothing, and the owner's command is not called.
    if (!control || !control->enabled) return;
    // All radios in a model form one group: every one is cleared before this one is checked. A
    // button needs no automatic step and only reaches the command.
    if (control->kind == DialogRadio) {
        for (int i = 0; i < model->controlCount; i++)
            if (model->controls[i].kind == DialogRadio) model->controls[i].checked = 0;
        control->checked = 1;
    } else if (control->kind == DialogCheck) {
        control->checked = !control->checked;
    }
    command(model, control->id);
}

void MoveRadio(DialogModel* model, int direction, DialogCommandProc command)
{
    // Only enabled radios are collected, in model order; current ends as the index, among them, of
    // the last checked one.
    std::vector<DialogControl*> radios;
    int current = -1;
    for (int i = 0; i < model->controlCount; i++) {
        DialogControl& c = model->controls[i];
        if (c.kind != DialogRadio || !c.enabled) continue;
        if (c.checked) current = (int)radios.size();
        radios.push_back(&c);
    }
    if (radios.empty()) return;
    const int n = (int)radios.size();
    // With nothing checked, the first radio is picked. Otherwise the double modulo wraps both
    // ways: with 3 radios, current 0 and direction -1 gives (-1 % 3 + 3) % 3 = 2. With a single
    // radio, next equals current and nothing happens.
    const int next = current < 0 ? 0 : ((current + direction) % n + n) % n;
    if (next != current) Activate(model, radios[next], command);
}

#ifdef QB_HAVE_IMGUI
// One key press, worked on the model the way the mouse works it: each press
// acts once, however soon its release follows.
void KeyPress(DialogModel* model, int scancode, DialogCommandProc command, DialogControl* ok, DialogControl* cancel)
{
    // Enter and Escape act through the ok and cancel controls found by id, so a missing one does
    // nothing. Space toggles only the first check box.
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: Activate(model, ok, command); return;
    case SDL_SCANCODE_ESCAPE: Activate(model, cancel, command); return;
    case SDL_SCANCODE_SPACE: Activate(model, FindKind(model, DialogCheck), command); return;
    case SDL_SCANCODE_LEFT: MoveRadio(model, -1, command); return;
    case SDL_SCANCODE_RIGHT: MoveRadio(model, 1, command); return;
    default: break;
    }
    DialogControl* combo = FindKind(model, DialogCombo);
    // Up and Down move the combo selection, clamped to 0..itemCount-1; from -1, Down selects item
    // 0. The command is not called for these.
    if (combo && combo->enabled && model->itemCount > 0) {
        if (scancode == SDL_SCANCODE_DOWN) model->selectedItem = std::min(model->selectedItem + 1, model->itemCount - 1);
        if (scancode == SDL_SCANCODE_UP) model->selectedItem = std::max(model->selectedItem - 1, 0);
    }
    // A check box is also toggled by the first letter of its label.
    if (scancode < SDL_SCANCODE_A || scancode > SDL_SCANCODE_Z) return;
    for (int i = 0; i < model->controlCount; i++) {
        DialogControl& c = model->controls[i];
        // OR-ing 0x20 lowercases an ASCII capital, so a label starting with 'A' or 'a' answers the
        // A key. Only the first matching check box is toggled.
        const char letter = c.text ? (char)(c.text[0] | 0x20) : 0;
        if (c.kind == DialogCheck && letter == 'a' + (scancode - SDL_SCANCODE_A)) {
            Activate(model, &c, command);
            return;
        }
    }
}
#endif

}  // namespace

int PlatformDisplayResolutions(int (*sizes)[2], int max)
{
    // The result is the distinct width x height pairs of display 0, sorted by width and then
    // height, with at most max of them written. It returns 0 when video cannot start, and a failed
    // mode count also yields 0.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    std::vector<std::pair<int, int>> found;
    const int modes = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < modes; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        const std::pair<int, int> size(mode.w, mode.h);
        if (std::find(found.begin(), found.end(), size) == found.end()) found.push_back(size);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::sort(found.begin(), found.end());
    // Sorting comes before truncation, so when max is too small the smallest sizes are kept.
    const int count = std::min((int)found.size(), max);
    for (int i = 0; i < count; i++) {
        sizes[i][0] = found[i].first;
        sizes[i][1] = found[i].second;
    }
    return count;
}

int PlatformRunModalDialog(DialogModel* model, DialogCommandProc command, int okId, int cancelId)
{
#ifdef QB_HAVE_IMGUI
    // This loops until model->ended is set, which nothing in this file does, so the command must
    // set it. It returns 1 once the dialog ends, and 0 when there is no window or renderer or
    // ImGui is absent.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 0;
    // The loading is done when the dialog asks: the box (kept on top) would hide it.
    PlatformCloseLoadingBox();
    const int width = model->width * pixelsPerUnitX, height = model->height * pixelsPerUnitY;
    SDL_Window* window = SDL_CreateWindow(model->caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_SHOWN);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 0;
    }
    SetIcon(window);
    SDL_Renderer* renderer = MakeRenderer(window);
    if (!renderer) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 0;
    }
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    ImGuiContext* context = BeginImGui(window, renderer);
    // The id limits the close handling to this window's own close event.
    const Uint32 windowId = SDL_GetWindowID(window);
    DialogControl* okButton = nullptr;
    DialogControl* cancelButton = nullptr;
    // If several controls share an id, the last one wins.
    for (int i = 0; i < model->controlCount; i++) {
        if (model->controls[i].id == okId) okButton = &model->controls[i];
        if (model->controls[i].id == cancelId) cancelButton = &model->controls[i];
    }

    while (!model->ended) {
        // Presses are taken from the events, not from the keys' state at the
        // end of the pass: a tap within one pass still counts.
        int presses[64], pressCount = 0;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            // Presses beyond 64 in one pass are dropped.
            if (event.type == SDL_KEYDOWN && KeyPressStarts(event.key) && pressCount < 64)
                presses[pressCount++] = event.key.keysym.scancode;
            // Closing the window or quitting acts as cancel. If the cancel control is missing or
            // disabled, the dialog stays open.
            if ((event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
                 event.window.event == SDL_WINDOWEVENT_CLOSE) ||
                event.type == SDL_QUIT)
                Activate(model, cancelButton, command);
        }
        // Leaving here, before NewFrame, means no ImGui frame is left unfinished.
        if (model->ended) break;
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        FullWindow("dialog");

        // Key presses are worked after NewFrame and before the controls are drawn, so this frame
        // already shows what they changed.
        for (int i = 0; i < pressCount && !model->ended; i++)
            KeyPress(model, presses[i], command, okButton, cancelButton);

        for (int i = 0; i < model->controlCount && !model->ended; i++) {
            DialogControl& c = model->controls[i];
            ImGui::PushID(c.id);
            ImGui::SetCursorPos(ImVec2((float)c.x * pixelsPerUnitX, (float)c.y * pixelsPerUnitY));
            const ImVec2 size((float)c.width * pixelsPerUnitX, (float)c.height * pixelsPerUnitY);
            // Group frames and static text are drawn normally even when disabled.
            const bool disabled = !c.enabled && c.kind != DialogGroup && c.kind != DialogStatic;
            if (disabled) ImGui::BeginDisabled();
            switch (c.kind) {
            case DialogButton:
                if (ImGui::Button(c.text, size)) Activate(model, &c, command);
                break;
            case DialogRadio:
                if (ImGui::RadioButton(c.text, c.checked != 0)) Activate(model, &c, command);
                break;
            case DialogCheck: {
                bool checked = c.checked != 0;
                // The checkbox flips only a local copy; Activate does the real toggle on the
                // model, so the model changes once per click.
                if (ImGui::Checkbox(c.text, &checked)) Activate(model, &c, command);
                break;
            }
            case DialogGroup: {
                ImDrawList* draw = ImGui::GetWindowDrawList();
                const ImVec2 at = ImGui::GetCursorScreenPos();
                // The rectangle starts 6 pixels down so that its top edge runs behind the label,
                // which is indented 8 pixels.
                draw->AddRect(ImVec2(at.x, at.y + 6), ImVec2(at.x + size.x, at.y + size.y),
                              ImGui::GetColorU32(ImGuiCol_Border));
                ImGui::SetCursorPos(ImVec2((float)c.x * pixelsPerUnitX + 8, (float)c.y * pixelsPerUnitY));
                ImGui::TextUnformatted(c.text);
                break;
            }
            case DialogStatic:
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x);
                ImGui::TextUnformatted(c.text);
                ImGui::PopTextWrapPos();
                break;
            case DialogCombo: {
                ImGui::SetNextItemWidth(size.x);
                // The preview is empty when the selection is out of range. The hidden "##modes"
                // label stays unique through PushID(c.id), and picking an item does not call the
                // command.
                const char* preview =
                    model->selectedItem >= 0 && model->selectedItem < model->itemCount ? model->items[model->selectedItem] : "";
                if (ImGui::BeginCombo("##modes", preview)) {
                    for (int k = 0; k < model->itemCount; k++) {
                        ImGui::PushID(k);
                        if (ImGui::Selectable(model->items[k], k == model->selectedItem)) model->selectedItem = k;
                        ImGui::PopID();
                    }
                    ImGui::EndCombo();
                }
                break;
            }
            }
            if (disabled) ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 236, 233, 216, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
        // This pause caps the loop's rate even when the renderer has no vsync.
        SDL_Delay(10);
    }
    // Teardown runs in reverse order of creation: the ImGui context, then the renderer, then the
    // window, then the subsystems.
    EndImGui(context);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return 1;
#else
    (void)model; (void)command; (void)okId; (void)cancelId;
    return 0;
#endif
}

void PlatformShowLoadingBox(const char* caption, const char* text)
{
#ifdef QB_HAVE_IMGUI
    // This draws the box once and returns. The box keeps its last picture, with no further redraw,
    // until PlatformCloseLoadingBox. If a box is already open, the call does nothing.
    if (dialogs.loadingWindow || SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return;
    SDL_Window* window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 220, 70,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return;
    }
    SetIcon(window);
    SDL_Renderer* renderer = MakeRenderer(window);
    if (!renderer) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return;
    }
    dialogs.loadingWindow = window;
    dialogs.loadingRenderer = renderer;
    ImGuiContext* context = BeginImGui(window, renderer);
    // Two frames: the first one builds the font atlas and the layout.
    for (int pass = 0; pass < 2; pass++) {
        SDL_PumpEvents();
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        FullWindow("loading");
        const ImVec2 textSize = ImGui::CalcTextSize(text);
        const ImVec2 area = ImGui::GetIO().DisplaySize;
        ImGui::SetCursorPos(ImVec2((area.x - textSize.x) * 0.5f, (area.y - textSize.y) * 0.5f));
        ImGui::TextUnformatted(text);
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 236, 233, 216, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
    }
    // Only the window and renderer are kept; the context is gone once the two frames have been
    // drawn.
    EndImGui(context);
#else
    (void)caption; (void)text;
#endif
}

void PlatformCloseLoadingBox()
{
    // With no box open this does nothing. Otherwise the subsystem quit balances the init that
    // PlatformShowLoadingBox made.
    if (!dialogs.loadingWindow) return;
    SDL_DestroyRenderer(dialogs.loadingRenderer);
    SDL_DestroyWindow(dialogs.loadingWindow);
    dialogs.loadingWindow = nullptr;
    dialogs.loadingRenderer = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// SetIcon ignores a null main window.
void PlatformSetMainWindowIcon() { SetIcon(sdl.window); }
