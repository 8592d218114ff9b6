// The window's own texts, as the user sees them (UTF-8).
#pragma once

namespace texts {

inline constexpr const char* kFormCaption = "Form1";
inline constexpr const char* kOpen = "Открыть";
inline constexpr const char* kSave = "Сохранить";
inline constexpr const char* kCopy = "Копировать";
inline constexpr const char* kRotate = "Повернуть на";
inline constexpr const char* kHelp = "Помощь";
inline constexpr const char* kExit = "Выход";
inline constexpr const char* kAngleText = "30";
inline constexpr const char* kAngleHint = "градусов";
inline constexpr const char* kToleranceHint = "Точность сглаживания (0-255, рекомендуется 20-50)";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kYes = "Да";
inline constexpr const char* kNo = "Нет";
// Asked before a save replaces a file; %1 is its name.
inline constexpr const char* kReplaceFile = "Файл «%1» уже существует.\nЗаменить его?";

// Eight lines, each ended by a line feed; all but the last end in two blanks.
inline constexpr const char* kHelpText =
    "Вас приветствует Кружанок!  \n"
    "Жмите \"Повернуть на \", чтобы повернуть рисунок слева  \n"
    "в рисунок справа.  \n"
    "Жмите правую кнопку мышки для увеличения.  \n"
    "Жмите и ведите левую кнопку мышки для выбора  \n"
    "учатска , откуда будут браться цвета для сглаживания.  \n"
    "Открыть и Сохранить - тут все понятно.  \n"
    "Трек бар внизу - для быстрого выбора угла (комбинируйте с Enter)\n";

// The picture dialogs' first file type, every format's patterns after it.
inline constexpr const char* kAllFileTypes = "All";

}  // namespace texts

namespace texts {

// The status bar's zoom of each large pane, and its menu.
inline constexpr const char* kLeftZoom = "Слева %1";
inline constexpr const char* kRightZoom = "Справа %1";
inline constexpr const char* kLeftZoomHint = "Масштаб левой картинки (Ctrl + колесо мыши)";
inline constexpr const char* kRightZoomHint = "Масштаб правой картинки (Ctrl + колесо мыши)";
inline constexpr const char* kZoomFit = "Целиком\tCtrl+0";
inline constexpr const char* kZoomActual = "100%\tCtrl+1";
inline constexpr const char* kZoomIn = "Крупнее\tCtrl++";
inline constexpr const char* kZoomOut = "Мельче\tCtrl+-";
// A metafile with both kinds of records drawn from its EMF+ ones.
inline constexpr const char* kDrawEmfPlus = "Рисовать записи EMF+";
inline constexpr const char* kTurnChoices = "Способ, холст и фон";
inline constexpr const char* kTurnChoicesHint =
    "Как цвет точки переходит на новое место, где поворот оставляет картинку и чем заполняет пустое";
// The status bar's log button, shown after the first turn, and its menu.
inline constexpr const char* kLogSize = "Журнал: %1";
inline constexpr const char* kLogHint = "Журнал поворотов: сколько он занимает на диске";
inline constexpr const char* kLogShowFolder = "Показать папку журнала";
inline constexpr const char* kLogTrace = "Вести журнал поворотов";
// Where no program opens folders: the log's folder, to copy.
inline constexpr const char* kLogFolderIs = "Журнал поворотов лежит в папке:\n%1";
inline constexpr const char* kKilobytes = "%1 КБ";
inline constexpr const char* kMegabytes = "%1 МБ";
inline constexpr const char* kGigabytes = "%1 ГБ";
inline constexpr const char* kSpreadExact = "Точное распределение (с журналом)";
inline constexpr const char* kSpreadSmooth = "Сглаженное, без узора";
inline constexpr const char* kSpreadSharp = "Чёткое, без узора";
inline constexpr const char* kCanvasSame = "Холст прежнего размера";
inline constexpr const char* kCanvasExpand = "Холст под всю картинку";
inline constexpr const char* kCanvasCrop = "Обрезать пустые углы";
inline constexpr const char* kBackgroundBlack = "Чёрный фон";
inline constexpr const char* kBackgroundWhite = "Белый фон";
inline constexpr const char* kBackgroundTransparent = "Прозрачный фон";
inline constexpr const char* kBackgroundOther = "Другой цвет фона…";

// The picture dialogs' preview.
inline constexpr const char* kPreviewButton = "Просмотр";
inline constexpr const char* kPreviewSize = "%1 x %2";

// The save dialog's compression, for the formats that have a quality.
inline constexpr const char* kQualityLabel = "Качество:";
inline constexpr const char* kQualityOwn = "авто";
inline constexpr const char* kLossless = "Без потерь";

}  // namespace texts
