<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UpgradeDlg</name>
    <message>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <source>Network card: </source>
        <translation>网卡： </translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始升级</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止升级</translation>
    </message>
    <message>
        <source>Package file send time: </source>
        <translation>文件发送次数： </translation>
    </message>
    <message>
        <source>Current packet No.: </source>
        <translation>当前包数： </translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
</context>
<context>
    <name>UpgradeDlgClass::UpgradeDlg</name>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Stop file sending before any other operation.</source>
        <translation>在进行任何其他操作之前停止文件发送。</translation>
    </message>
    <message>
        <source>File Version: Error file type.</source>
        <translation>文件版本：文件类型错误。</translation>
    </message>
    <message>
        <source>Make sure the file exists and is readable.</source>
        <translation>请确保文件存在并且可读。</translation>
    </message>
    <message>
        <source>Parsing file failed, maybe caused by unmatched upgrade policy.</source>
        <translation>解析文件失败，可能是升级策略不匹配造成的。</translation>
    </message>
    <message>
        <source>Failed to open package file.</source>
        <translation>无法打卡文件。</translation>
    </message>
    <message>
        <source>Please make sure the file exist and it is readable!</source>
        <translation>请确保文件存在并且可读！</translation>
    </message>
    <message>
        <source>CRC error!</source>
        <translation>CRC错误！</translation>
    </message>
    <message>
        <source>Internal error.</source>
        <translation>内部错误。</translation>
    </message>
    <message>
        <source>Socket error.</source>
        <translation>Socket错误。</translation>
    </message>
    <message>
        <source>File sending failed. Check network connection.</source>
        <translation>文件发送失败，请检查网络连接。</translation>
    </message>
    <message>
        <source>The IP address of network card is incorrect.</source>
        <translation>网卡IP地址错误。</translation>
    </message>
    <message>
        <source>The package description file failed its self-check (INI_CRC_SUM). The image is refused.</source>
        <translation>升级包描述文件自校验（INI_CRC_SUM）失败，已拒绝该镜像。</translation>
    </message>
    <message>
        <source>The path of the package description file is too long. The image is refused.</source>
        <translation>升级包描述文件路径过长，已拒绝该镜像。</translation>
    </message>
    <message>
        <source>The package description file is incomplete or malformed. The image is refused.</source>
        <translation>升级包描述文件不完整或格式错误，已拒绝该镜像。</translation>
    </message>
    <message>
        <source>The image is too large. Images must be smaller than 2 GiB.</source>
        <translation>镜像文件过大，镜像必须小于 2 GiB。</translation>
    </message>
</context>
</TS>
