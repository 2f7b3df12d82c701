// Makes the program's icon in each size the hicolor theme looks for, from its one source image:
//   sonavell-scaleicon SOURCE.png FOLDER SIZE...  writes FOLDER/<SIZE>x<SIZE>/apps/<name of SOURCE>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>

int main(int argc, char **argv)
{
    QTextStream err(stderr);
    if (argc < 4) {
        err << "usage: sonavell-scaleicon SOURCE.png FOLDER SIZE...\n";
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QImage image(source);
    if (image.isNull()) {
        err << "sonavell-scaleicon: " << source << " is no image that can be read\n";
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        // Larger than the source would only be blurred, not more detailed.
        if (!ok || size <= 0 || size > qMin(image.width(), image.height())) {
            err << "sonavell-scaleicon: no size " << argv[i] << " from " << source << '\n';
            return 2;
        }
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
        const QImage scaled =
            image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        if (!QDir().mkpath(folder) || !scaled.save(target, "PNG")) {
            err << "sonavell-scaleicon: " << target << " could not be written\n";
            return 1;
        }
    }
    return 0;
}
