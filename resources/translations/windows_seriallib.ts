<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::BurnDlgZ9</name>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>This package is encrypted. The burn library takes images as files, and decrypted firmware is never written to disk: burn the plain package instead.</source>
        <translation>该固件包已加密。烧录库以文件形式读取镜像，而解密后的固件从不写入磁盘：请改为烧录未加密的固件包。</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>版本 </translation>
    </message>
    <message>
        <source>Embervox</source>
        <translation>Embervox</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The configuration belongs to a chip type this program does not know.</source>
        <translation>该配置属于本程序不认识的芯片类型。</translation>
    </message>
    <message>
        <source>The address or length is incorrect.Check the entered length and address.</source>
        <translation>地址或长度不正确，请检查输入的长度和地址。</translation>
    </message>
</context>
<context>
    <name>BurnDlgZ9</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>COM: </source>
        <translation>串口： </translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Start burn</source>
        <translation>开始烧录</translation>
    </message>
    <message>
        <source>Erase all</source>
        <translation>全部擦除</translation>
    </message>
    <message>
        <source>Multiple burn</source>
        <translation>多路烧录</translation>
    </message>
    <message>
        <source>Select target</source>
        <translation>选择目标</translation>
    </message>
    <message>
        <source>Addr:</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>长度：</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
</context>
</TS>
