// Placeholder until the real loader lands: every load fails.
#include "jpegloader.h"

namespace zrnomat {

QString LoadResult::message() const
{
    return QStringLiteral("Soubor „%1“ nelze načíst: %2").arg(path, reason);
}

LoadResult DecodeJpeg(const QByteArray&, const QString& path, const DecodeRequest&)
{
    return {QImage(), LoadError::Damaged, path, QStringLiteral("zatím nelze")};
}

LoadResult LoadJpegFile(const QString& path, const DecodeRequest& request)
{
    return DecodeJpeg({}, path, request);
}

}  // namespace zrnomat
