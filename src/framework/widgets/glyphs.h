#pragma once
// The tool-bar glyphs, drawn here so that the product carries no image files it did not
// make. Each glyph has its normal and its disabled (greyed) image.

#include "advsale_widgets_export.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace adv {

// Names: "incluir", "alterar", "excluir", "procurar", "verificar", "cancelar", "confirmar",
// "imprimir", "ajuda", "fechar", "pesquisar", "filtro", "geranf", "cancelnf", "visualizar",
// "pdf", "exportar". An unknown
// name gives a plain square so a screen never shows an empty button.
ADVSALE_WIDGETS_EXPORT QPixmap glyphPixmap(const QString& name, int size = 20);
ADVSALE_WIDGETS_EXPORT QPixmap disabledPixmap(const QPixmap& normal);

} // namespace adv
