// The shader library window's preview and snippet commands.
#include "ShaderLib.h"

#include "Error.h"
#include "PreviewRun.h"
#include "PrivateTempFolder.h"
#include "ShellHost.h"
#include "ShellServices.h"
#include "TsColorButton.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>

namespace lumenfold {

namespace {

ColorBytes bytesOf(const QColor& colour) {
    return {quint8(colour.red()), quint8(colour.green()), quint8(colour.blue())};
}

} // namespace

ShaderChoice TShaderLibForm::CurrentShader() const {
    ShaderChoice shader;
    shader.type = ShaderType();
    // The listed name, not the shown one, which may name the folder too.
    const int i = ShaderCB->currentIndex();
    if (i >= 0 && i < m_shaders.size())
        shader.name = m_shaders.at(i).name;
    shader.volumeCall = VolumeTypeIndex();
    shader.parameters = Parameters();
    return shader;
}

void TShaderLibForm::DoPreview() {
    PreviewJob job;
    job.toolDir = m_toolDir;
    job.magickDir = m_magickDir;
    job.shaderPath = m_shaderPath;
    job.homeDir = m_homeDir;
    job.toolchain = m_toolchain;
    job.tempFolder = m_host.Services().TempFolder().path();
    job.shader = CurrentShader();
    PreviewSettings& s = job.settings;
    s.ResX = ResXEdit->text();
    s.ResY = ResYEdit->text();
    s.FixedSamples = FixedSamplesEdit->text();
    s.FixedPixels = FixedPixelsEdit->text();
    s.AmbientIntensity = AmbientIntensityEdit->text();
    s.Shadows = ShadowsCB->isChecked();
    s.Background = BackgroundCB->isChecked();
    s.TrueDisplace = TrueDisplaceCB->isChecked();
    s.PreviewShape = PreviewShape();
    s.BaseColor = bytesOf(BaseColButton->PickedColor());
    s.BaseOpacity = bytesOf(BaseOpacButton->PickedColor());

    if (m_preview) {
        m_host.ShowStatus(tr("The preview is still being rendered: wait for it, or cancel it."));
        return;
    }
    // The old picture goes first: a preview that fails leaves the view empty, never showing the
    // last picture as if it were the new one.
    PreviewPGI->clear();
    auto* run = new PreviewRun(m_host.Services().Launcher(), this);
    connect(run, &PreviewRun::finished, this, [this, run](const QString& picture) {
        run->deleteLater();
        m_preview = nullptr;
        m_host.RunCommand([&] { showPreview(picture); });
        emit previewEnded();
    });
    connect(run, &PreviewRun::failed, this,
            [this, run](const QString& message, const QString& detail) {
                run->deleteLater();
                m_preview = nullptr;
                m_host.ReportError(message, detail);
                emit previewEnded();
            });
    try {
        run->start(job);
    } catch (...) {
        delete run;
        throw;
    }
    m_preview = run;
}

void TShaderLibForm::showPreview(const QString& picture) {
    QImageReader reader(picture);
    const QImage image = reader.read();
    if (image.isNull())
        throw Error(tr("Cannot load the preview picture %1").arg(picture), reader.errorString());
    PreviewPGI->setPixmap(QPixmap::fromImage(
        image.scaled(PreviewPGI->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TShaderLibForm::DoCopySource() {
    const QString text = CopySourceText(CurrentShader(), TrueDisplaceCB->isChecked(),
                                        bytesOf(BaseColButton->PickedColor()),
                                        bytesOf(BaseOpacButton->PickedColor()));
    QGuiApplication::clipboard()->setText(text);
}

} // namespace lumenfold
